/*
 * Carries out the commands that leave terms behind: one compares two terms, one prints a term in
 * de Bruijn form, and two are handed on to the check functions. Terms are reduced in place in the
 * command's images, and the comparison tries the cheapest test first and reduces further only
 * while the terms still differ. Outcomes go to the channel, or through report_failure with the
 * session's failure count raised. Names are looked up in the shared functtable, so cleanup comes
 * last.
 */
#include "toplevel/term_command_run.hpp"

#include <string>

#include "equiv/compare.hpp"
#include "equiv/debruijn.hpp"
#include "equiv/unfold.hpp"
#include "output/channel.hpp"
#include "statements/term_commands.hpp"
#include "tables/tables.hpp"
#include "toplevel/check_run.hpp"
#include "toplevel/session.hpp"

namespace mivo {

namespace {

constexpr std::size_t kShownChars = 40;  // a term or subterm in a message, at most about

// Rounds of unfolding names that a comparison goes through before it gives up: a name whose
// definition names itself in a normal form unfolds without end.
constexpr int kMaxUnfoldings = 64;

// With 3 beta, 1 eta and 10 steps this gives "3 beta, 1 eta and 10 steps", or "3 beta and 10
// steps" when eta is false.
std::string counts_text(const ReductionCounts& c, bool eta) {
  std::string text = std::to_string(c.beta) + " beta";
  if (eta) text += ", " + std::to_string(c.eta) + " eta";
  return text + " and " + std::to_string(c.steps) + " steps";
}

}  // namespace

bool reduce_to_value(Session* session, Image* image, ReductionCounts* counts, std::string* why) {
  if (!reduce_within_limits(session, image, false, counts, why)) return false;
  // Unfolding a name can put an abstraction where it meets an argument, so each round that changes
  // the image is followed by another reduction. The loop ends when no name is left to unfold.
  for (int round = 0; unfold_names(image, &functtable); ++round) {
    // Tested after the unfolding: rounds 0 to 63 unfold and reduce, and a 65th unfolding that
    // still finds a name gives up.
    if (round == kMaxUnfoldings) {
      *why = "its names unfold without end";
      return false;
    }
    if (!reduce_within_limits(session, image, false, counts, why)) return false;
  }
  return true;
}

namespace {

void cannot_tell(Session* s, const std::string& text, const std::string& why) {
  ++s->failed_statements;
  report_failure(s, "\nCannot tell: %s has no normal form within the limits (%s).\n\n",
                 shorten_text(text, kShownChars).c_str(), why.c_str());
}

// "@equal": the strongest of α, β and (with η on) βη that holds, or where the terms differ.
void compare_terms(Session* s, TermCommand* c) {
  // Done before any reduction, so a term without a normal form, such as (lmb: x . x x) (lmb: x . x
  // x), still equals itself.
  if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
    channel_printf("\nEqual up to α: the same term but for the names of bound variables.\n\n");
    return;
  }
  ReductionCounts first;
  ReductionCounts second;
  std::string why;
  if (!reduce_to_value(s, &c->first, &first, &why)) return cannot_tell(s, c->first_text, why);
  if (!reduce_to_value(s, &c->second, &second, &why)) return cannot_tell(s, c->second_text, why);
  if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
    channel_printf("\nEqual up to β: the same normal form (%s, and %s).\n\n",
                   counts_text(first, false).c_str(), counts_text(second, false).c_str());
    return;
  }
  const char* forms = "normal forms";
  if (s->settings.eta) {
    // Starts from the β-normal forms left in the images and passes on the same counts, so the
    // message can show beta and eta together.
    if (!eta_within_limits(s, &c->first, &first, &why)) return cannot_tell(s, c->first_text, why);
    if (!eta_within_limits(s, &c->second, &second, &why)) {
      return cannot_tell(s, c->second_text, why);
    }
    if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
      channel_printf("\nEqual up to βη: the same normal form once η-reduced (%s, and %s).\n\n",
                     counts_text(first, true).c_str(), counts_text(second, true).c_str());
      return;
    }
    forms = "βη-normal forms";
  }
  // Reached only after the last alpha_equal has failed, so there is a difference to find.
  TermDifference d = first_difference(image_root(&c->first), image_root(&c->second));
  ++s->failed_statements;
  report_failure(s, "\nDifferent: the %s differ at %s: %s against %s.\n\n", forms,
                 d.position.c_str(),
                 subterm_text(d.first, &constrtable, &functtable, kShownChars).c_str(),
                 subterm_text(d.second, &constrtable, &functtable, kShownChars).c_str());
}

// "@debruijn": the normal form in de Bruijn notation, with its counts.
void print_debruijn(Session* s, TermCommand* c) {
  ReductionCounts counts;
  std::string why;
  const bool eta = s->settings.eta;
  bool reduced = reduce_to_value(s, &c->first, &counts, &why);
  if (reduced && eta) reduced = eta_within_limits(s, &c->first, &counts, &why);
  if (!reduced) {
    ++s->failed_statements;
    report_failure(s, "\nReduction of the term %s.\n\n", why.c_str());
    return;
  }
  std::string text = debruijn_text(image_root(&c->first), &constrtable, &functtable);
  channel_printf("\n");
  channel_write(text.data(), text.size());
  channel_printf("\n");
  print_reduction_counts(counts, eta);
}

}  // namespace

void evaluate_term_command(Session* session, TermCommand* command) {
  switch (command->kind) {
    case TermCommandKind::kEqual: compare_terms(session, command); break;
    case TermCommandKind::kDebruijn: print_debruijn(session, command); break;
    case TermCommandKind::kExpect: check_expectation(session, command); break;
    case TermCommandKind::kChain: check_chain(session, command); break;
    case TermCommandKind::kNone: break;
  }
  // Runs for every kind, kNone included. The names are dropped only now because the reports above
  // still read them from functtable.
  free_image(&command->first);
  free_image(&command->second);
  truncate_functs(&functtable, command->functs_before);
}

}  // namespace mivo
