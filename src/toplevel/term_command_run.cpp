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

std::string counts_text(const ReductionCounts& c, bool eta) {
  std::string text = std::to_string(c.beta) + " beta";
  if (eta) text += ", " + std::to_string(c.eta) + " eta";
  return text + " and " + std::to_string(c.steps) + " steps";
}

}  // namespace

bool reduce_to_value(Image* image, ReductionCounts* counts, std::string* why) {
  if (!reduce_within_limits(image, false, counts, why)) return false;
  for (int round = 0; unfold_names(image, &functtable); ++round) {
    if (round == kMaxUnfoldings) {
      *why = "its names unfold without end";
      return false;
    }
    if (!reduce_within_limits(image, false, counts, why)) return false;
  }
  return true;
}

namespace {

void cannot_tell(const std::string& text, const std::string& why) {
  ++failed_statements;
  report_failure("\nCannot tell: %s has no normal form within the limits (%s).\n\n",
                 shorten_text(text, kShownChars).c_str(), why.c_str());
}

// "@equal": the strongest of α, β and (with η on) βη that holds, or where the terms differ.
void compare_terms(TermCommand* c) {
  if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
    channel_printf("\nEqual up to α: the same term but for the names of bound variables.\n\n");
    return;
  }
  ReductionCounts first;
  ReductionCounts second;
  std::string why;
  if (!reduce_to_value(&c->first, &first, &why)) return cannot_tell(c->first_text, why);
  if (!reduce_to_value(&c->second, &second, &why)) return cannot_tell(c->second_text, why);
  if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
    channel_printf("\nEqual up to β: the same normal form (%s, and %s).\n\n",
                   counts_text(first, false).c_str(), counts_text(second, false).c_str());
    return;
  }
  const char* forms = "normal forms";
  if (eta_reduction) {
    if (!eta_within_limits(&c->first, &first, &why)) return cannot_tell(c->first_text, why);
    if (!eta_within_limits(&c->second, &second, &why)) return cannot_tell(c->second_text, why);
    if (alpha_equal(image_root(&c->first), image_root(&c->second))) {
      channel_printf("\nEqual up to βη: the same normal form once η-reduced (%s, and %s).\n\n",
                     counts_text(first, true).c_str(), counts_text(second, true).c_str());
      return;
    }
    forms = "βη-normal forms";
  }
  TermDifference d = first_difference(image_root(&c->first), image_root(&c->second));
  ++failed_statements;
  report_failure("\nDifferent: the %s differ at %s: %s against %s.\n\n", forms, d.position.c_str(),
                 subterm_text(d.first, &constrtable, &functtable, kShownChars).c_str(),
                 subterm_text(d.second, &constrtable, &functtable, kShownChars).c_str());
}

// "@debruijn": the normal form in de Bruijn notation, with its counts.
void print_debruijn(TermCommand* c) {
  ReductionCounts counts;
  std::string why;
  bool reduced = reduce_to_value(&c->first, &counts, &why);
  if (reduced && eta_reduction) reduced = eta_within_limits(&c->first, &counts, &why);
  if (!reduced) {
    ++failed_statements;
    report_failure("\nReduction of the term %s.\n\n", why.c_str());
    return;
  }
  std::string text = debruijn_text(image_root(&c->first), &constrtable, &functtable);
  channel_printf("\n");
  channel_write(text.data(), text.size());
  channel_printf("\n");
  print_reduction_counts(counts, eta_reduction);
}

}  // namespace

void evaluate_term_command() {
  TermCommand c = term_command;
  term_command = TermCommand{};
  switch (c.kind) {
    case TermCommandKind::kEqual: compare_terms(&c); break;
    case TermCommandKind::kDebruijn: print_debruijn(&c); break;
    case TermCommandKind::kExpect: check_expectation(&c); break;
    case TermCommandKind::kChain: check_chain(&c); break;
    case TermCommandKind::kNone: break;
  }
  free_image(&c.first);
  free_image(&c.second);
  truncate_functs(&functtable, c.functs_before);
}

}  // namespace mivo
