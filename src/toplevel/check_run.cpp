/*
 * Checks the claims a session makes about terms: an expectation says that two terms have the same
 * value, and a chain says how each term follows from the one before it. Reductions and unfoldings
 * work on copies, so the command's own terms stay as written, and results are compared up to the
 * names of bound variables. A claim's check gives back the reason it fails, or an empty string
 * when it holds. The two entry points turn that into messages and into the session's counts, from
 * which the summary and the exit status are made.
 */
#include "toplevel/check_run.hpp"

#include <string>
#include <utility>

#include "equiv/compare.hpp"
#include "equiv/eta.hpp"
#include "equiv/unfold.hpp"
#include "output/channel.hpp"
#include "stepper/step.hpp"
#include "stepper/term.hpp"
#include "tables/tables.hpp"
#include "toplevel/json_lines.hpp"
#include "toplevel/session.hpp"
#include "toplevel/term_command_run.hpp"

namespace mivo {

namespace {

constexpr std::size_t kShownChars = 40;  // a term in a message, at most about
constexpr int kMaxUnfoldings = 64;       // rounds of unfolding names for =d>
constexpr int kStepsSearched = 64;       // normal-order steps searched for "N steps away"

// The check being made: its session, and whether a bound cut one of its reductions short.
struct Check {
  Session* session;
  bool stopped = false;
};

std::string shown(const Image& image) {
  return term_text(image_root(&image), &constrtable, &functtable, kShownChars);
}

// Each caller has already found the two terms unequal, so there is a difference to name.
std::string difference_text(const Image& a, const Image& b) {
  TermDifference d = first_difference(image_root(&a), image_root(&b));
  return "they differ at " + d.position + ": " +
         subterm_text(d.first, &constrtable, &functtable, kShownChars) + " against " +
         subterm_text(d.second, &constrtable, &functtable, kShownChars);
}

// A copy of an image, through the stepper's term; an empty image when memory is out.
Image copy_of(const Image& image) {
  Term term;
  Image copy{0, 0, nullptr};
  if (term_from_image(image_root(&image), nullptr, global_step_tables(), &term)) {
    image_from_term(term, &copy);
  }
  return copy;
}

// The value of a term (its normal form, names unfolded, η-reduced with @eta on) as a new
// image; false with why when a bound stopped it.
bool value_of(Check* check, const Image& image, Image* value, std::string* why) {
  *value = copy_of(image);
  // The caller owns *value and frees it whether or not this function succeeds. This return leaves
  // check->stopped unset, so check_chain does not count it as stopped by a limit.
  if (value->nodes == nullptr) {
    *why = "memory is exhausted";
    return false;
  }
  ReductionCounts counts;
  Session* s = check->session;
  bool reduced = reduce_to_value(s, value, &counts, why);
  // η-reduction runs only on a term that already reached its normal form. A bound hit in either
  // phase marks the check as stopped.
  if (reduced && s->settings.eta) reduced = eta_within_limits(s, value, &counts, why);
  if (!reduced) check->stopped = true;
  return reduced;
}

Term term_of(const Image& image) {
  Term term;
  term_from_image(image_root(&image), nullptr, global_step_tables(), &term);
  return term;
}

bool alpha(const Image& a, const Image& b) { return alpha_equal(image_root(&a), image_root(&b)); }

// How many normal-order steps from a reach b, up to kStepsSearched; 0 when not within them.
int normal_steps_between(const Image& a, const Image& b) {
  Term term = term_of(a);
  Term target = term_of(b);
  Term next;
  // The comparison comes after each step, so equal terms do not give 0 steps at once; a target two
  // steps on gives 2. Reaching a normal form first ends the search with 0.
  for (int k = 1; k <= kStepsSearched; ++k) {
    if (!normal_order_step(term, global_step_tables(), &next)) return 0;
    if (alpha_equal(next, target)) return k;
    // The new term becomes the current one, and the old one is overwritten by the next step.
    std::swap(term, next);
  }
  return 0;
}

// The first defined name a term uses that is not defined, or "".
std::string undefined_name(const Image& image) {
  for (std::int32_t i = 0; i < image.count; ++i) {
    const Node& n = image.nodes[i];
    // A FUN node holds its function's one-based number in right; numbers outside the table are
    // passed over.
    if (n.kind != FUN || n.right < 1 || n.right > functtable.count) continue;
    const FunctEntry& e = entry_at(&functtable, EntryNumber{n.right});
    // A lambda entry without an image was named but never defined. Functions by cases are not
    // reported, since their bodies are in the case slots and not in the entry's image.
    if (e.kind == kFunctLambda && e.image.nodes == nullptr) return e.name;
  }
  return "";
}

// The term with every stored name unfolded, as far as kMaxUnfoldings rounds go.
Image unfolded(const Image& image) {
  Image copy = copy_of(image);
  // The condition does the work: rounds go on while unfold_names returns true. The bound ends the
  // loop for definitions that keep bringing names back, such as one that uses its own name.
  for (int round = 0; round < kMaxUnfoldings && unfold_names(&copy, &functtable); ++round) {
  }
  return copy;
}

// Why a link's claim does not hold of left and right, or "" when it holds.
std::string claim_fails(Check* check, Claim claim, const Image& left, const Image& right) {
  switch (claim) {
    case Claim::kAlpha: {
      if (alpha(left, right)) return "";
      TermDifference d = first_difference(image_root(&left), image_root(&right));
      // When both terms have the same shape down to a bound variable, that variable belongs to
      // different binders. For example, lmb: x . lmb: y . x against lmb: y . lmb: y . y: the inner
      // y captures what referred to the outer lambda.
      bool variables = d.first.node != nullptr && d.second.node != nullptr &&
                       d.first.node->kind == BV && d.second.node->kind == BV;
      if (variables) return "renaming captures a variable: " + difference_text(left, right);
      return "not equal up to the names of bound variables: " + difference_text(left, right);
    }
    case Claim::kBeta: {
      // This must come before the test for equal sides, because a term can step to itself: (lmb: x
      // . x x) (lmb: x . x x) does, and such a link holds. Any β step of the left side will do,
      // not just the normal-order one.
      if (is_one_beta_step(term_of(left), term_of(right), global_step_tables())) return "";
      if (alpha(left, right)) return "not one β step: the two sides are the same term";
      // Only counts above 1 are reported, as one step away would contradict the start of the
      // message.
      if (int k = normal_steps_between(left, right); k > 1) {
        return "not one β step: the right side is " + std::to_string(k) + " steps away";
      }
      return "not one β step: no β step of the left side gives the right side";
    }
    case Claim::kNormalStep: {
      // Stricter than kBeta: only the one step that normal order picks is accepted, and the
      // message shows its result.
      Term next;
      if (!normal_order_step(term_of(left), global_step_tables(), &next)) {
        return "the left side is in normal form: no step is left";
      }
      if (alpha_equal(next, term_of(right))) return "";
      Image step{0, 0, nullptr};
      image_from_term(next, &step);
      std::string why = "not the normal-order step, which gives " + shown(step);
      free_image(&step);
      return why;
    }
    case Claim::kEta:
      return is_one_eta_step(&left, &right) ? "" : "not one η step of the left side";
    case Claim::kDelta: {
      // Asked first, since an undefined name has nothing to unfold and deserves its own message.
      if (std::string name = undefined_name(left); !name.empty()) {
        return name + " is not a definition of this file";
      }
      if (alpha(left, right)) return "no name is unfolded: the two sides are the same term";
      // Both sides are unfolded, so a link may unfold just some of the names. With s defined as
      // "abc", $+ s s to $+ "abc" s holds, as both become $+ "abc" "abc".
      Image a = unfolded(left);
      Image b = unfolded(right);
      std::string why = alpha(a, b) ? "" : "more than names unfolded: " + difference_text(a, b);
      free_image(&a);
      free_image(&b);
      return why;
    }
    case Claim::kMany:
    case Claim::kNormalForm: {
      std::string why;
      Image right_value{0, 0, nullptr};
      Image left_value{0, 0, nullptr};
      // The right side goes first, so that kNormalForm can refuse one that is not normal without
      // reducing the left. Images are freed by hand, so every return from here on must release
      // those made so far.
      if (!value_of(check, right, &right_value, &why)) {
        free_image(&right_value);
        return "the right side has no normal form within the limits (" + why + ")";
      }
      if (claim == Claim::kNormalForm) {  // a stored name stands for its normal form
        // The right side is normal when reducing it changes nothing beyond unfolding names.
        // Written as + 1 2 it has the value 3, which differs, so the claim fails.
        Image written = unfolded(right);
        bool normal = alpha(written, right_value);
        free_image(&written);
        if (!normal) {
          free_image(&right_value);
          return "the right side is not in normal form yet";
        }
      }
      if (!value_of(check, left, &left_value, &why)) {
        free_image(&right_value);
        free_image(&left_value);
        return "the left side has no normal form within the limits (" + why + ")";
      }
      std::string fails;
      // For kMany this compares normal forms only; it does not look for a path of steps from left
      // to right.
      if (!alpha(left_value, right_value)) {
        fails = claim == Claim::kMany
                    ? "the two sides have different normal forms: " +
                          difference_text(left_value, right_value)
                    : "not the normal form: the left side reduces to " + shown(left_value);
      }
      free_image(&left_value);
      free_image(&right_value);
      return fails;
    }
  }
  return "an unknown claim";
}

// "a.l:3:7: " for a link of a file's statement, "line 2, column 7: " at the console.
std::string place_of(const StatementPlace& place, const std::string& chain_text,
                     std::size_t offset) {
  std::int64_t line = place.line > 0 ? place.line : 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < chain_text.size(); ++i) {
    if (chain_text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string column = std::to_string(offset - line_start + 1);
  if (place.file == nullptr) {
    return "line " + std::to_string(line) + ", column " + column + ": ";
  }
  return std::string(place.file) + ":" + std::to_string(line) + ":" + column + ": ";
}

}  // namespace

void check_expectation(Session* session, TermCommand* c) {
  CheckCounts& counts = session->checks;
  ++counts.expectations;
  Check check{session};
  std::string why;
  Image expected{0, 0, nullptr};
  Image found{0, 0, nullptr};
  std::string a = shorten_text(c->first_text, kShownChars);
  // The second term is not reduced when the first one fails, so why belongs to whichever was
  // stopped.
  if (!value_of(&check, c->first, &found, &why) || !value_of(&check, c->second, &expected, &why)) {
    // Both counts go up together, which lets check_status recognise failures that are due to
    // limits alone.
    ++session->failed_statements;
    ++counts.stopped_by_limit;
    report_failure(session,
                   "Expectation did not hold: %s => %s: no normal form within the limits (%s).\n",
                   a.c_str(), shorten_text(c->second_text, kShownChars).c_str(), why.c_str());
  } else if (alpha(found, expected)) {
    ++counts.expectations_held;
    channel_printf("Expectation held: %s => %s.\n", a.c_str(), shown(expected).c_str());
  } else {
    ++session->failed_statements;
    report_failure(session, "Expectation did not hold: %s reduces to %s, not %s; %s.\n", a.c_str(),
                   shown(found).c_str(), shown(expected).c_str(),
                   difference_text(found, expected).c_str());
  }
  free_image(&found);
  free_image(&expected);
}

void check_chain(Session* session, TermCommand* c) {
  // The links are taken out of the command, so this function owns their terms and frees them at
  // the end. The clear leaves the command with an empty list, which a move alone does not promise.
  std::vector<ChainLink> links = std::move(c->links);
  c->links.clear();
  CheckCounts& counts = session->checks;
  const Image* left = &c->first;
  std::size_t held = 0;
  for (std::size_t k = 0; k < links.size(); ++k) {
    ++counts.links;
    Check check{session};
    std::string fails = claim_fails(&check, links[k].claim, *left, links[k].term);
    std::string place = place_of(session->place, c->second_text, links[k].offset);
    // The place ends in a colon and a space meant for messages; the JSON line gets it without
    // those two characters.
    json_link(session->json, place.substr(0, place.size() - 2), static_cast<char>(links[k].claim),
              links[k].text, fails.empty(), fails);
    if (fails.empty()) {
      ++counts.links_held;
      ++held;
    } else {
      if (check.stopped) ++counts.stopped_by_limit;
      ++session->failed_statements;
      report_failure(session, "%slink %zu (=%c>) does not hold: %s.\n", place.c_str(), k + 1,
                     static_cast<char>(links[k].claim), fails.c_str());
    }
    // The next link starts from this term even if the present link failed, so one wrong link does
    // not hide the others. For this reason the terms are freed only after the loop.
    left = &links[k].term;
  }
  if (held == links.size()) {
    channel_printf("Chain held: %zu link%s.\n", held, held == 1 ? "" : "s");
  }
  for (ChainLink& link : links) free_image(&link.term);
}

// Empty when nothing was counted, so that the caller can choose its own wording. With 2 of 3
// expectations and 4 of 4 links for a.l, the text is: Checked a.l: 2 of 3 expectations held, 4 of
// 4 chain links held.
std::string check_summary(const CheckCounts& counts, const std::string& where) {
  if (!counts.any()) return "";
  std::string text = "Checked" + (where.empty() ? "" : " " + where) + ": ";
  if (counts.expectations > 0) {
    text += std::to_string(counts.expectations_held) + " of " +
            std::to_string(counts.expectations) + " expectations held";
  }
  if (counts.links > 0) {
    if (counts.expectations > 0) text += ", ";
    text += std::to_string(counts.links_held) + " of " + std::to_string(counts.links) +
            " chain links held";
  }
  return text + ".\n";
}

}  // namespace mivo
