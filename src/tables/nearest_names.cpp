/*
 * Turns words that name nothing into "did you mean" hints. The caller collects the known names
 * from the tables with term_names and passes them with the unknown words to hint_lines, which runs
 * nearest_names on each word and has did_you_mean phrase the result. The candidate names travel as
 * views into the tables' own strings, so the tables must outlive them; the names offered are
 * copies.
 */
#include "tables/nearest_names.hpp"

#include <algorithm>
#include <cstddef>

namespace mivo {

namespace {

// The optimal-string-alignment distance between a and b, or a value above bound as soon as
// it is certain to exceed it: three rows of the table, no recursion.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t bound) {
  std::size_t length_gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  // One edit changes the length by at most one, so the gap is a lower bound on the distance. The
  // result bound + 1 means only "too far".
  if (length_gap > bound) return bound + 1;
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    std::size_t row_min = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      // A swap reaches back two rows: for "lenght" and "length" the last cell takes before[4] + 1
      // = 1, where two substitutions would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
      row_min = std::min(row_min, row[j]);
    }
    // No later row can come back within bound. Even a swap that skips this row adds one to the row
    // before, whose minimum is at least bound.
    if (row_min > bound) return bound + 1;
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& candidates,
                                       std::size_t most) {
  std::size_t bound = word.size() <= 4 ? 1 : 2;
  // This applies to words of one character or none: bound becomes 0, which only an equal name
  // could meet, and those are skipped below.
  if (bound >= word.size()) bound = !word.empty() ? word.size() - 1 : 0;
  struct Near {
    std::size_t distance;
    std::size_t order;
    std::string_view name;
  };
  std::vector<Near> near;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    std::string_view name = candidates[k];
    if (name.empty() || name == word) continue;
    std::size_t d = edit_distance(word, name, bound);
    if (d > bound) continue;
    bool seen =
        std::any_of(near.begin(), near.end(), [&](const Near& n) { return n.name == name; });
    if (!seen) near.push_back({d, k, name});
  }
  // std::sort is not stable, so the candidate's index decides between equal distances.
  std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.order < y.order;
  });
  std::vector<std::string> names;  // only the nearest: a farther name is no better a guess
  for (std::size_t k = 0; k < near.size() && k < most; ++k) {
    if (near[k].distance != near[0].distance) break;
    names.emplace_back(near[k].name);
  }
  return names;
}

std::vector<std::string_view> term_names(const FunctTable& functs, const ConstrTable& constrs) {
  std::vector<std::string_view> names;
  for (std::int32_t i = 0; i < functs.count; ++i) {
    const FunctEntry& e = functs.entries[i];
    bool defined = e.kind == kFunctCases || e.image.nodes != nullptr;
    if (e.name != nullptr && defined) names.emplace_back(e.name);
  }
  for (std::int32_t i = 0; i < constrs.count; ++i) {
    const char* name = constrs.entries[i].name;
    if (name != nullptr && name[0] != '\'') names.emplace_back(name);  // not 'a, 'blank, ...
  }
  return names;
}

std::string did_you_mean(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = "did you mean ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " or " : ", ";
    text += names[k];
  }
  return text + "?";
}

std::string hint_lines(const std::vector<std::string>& unknown,
                       const std::vector<std::string_view>& known) {
  std::string lines;
  const std::size_t hinted = std::min(unknown.size(), kMostHinted);
  for (std::size_t k = 0; k < hinted; ++k) {
    const std::string& name = unknown[k];
    std::string hint = did_you_mean(nearest_names(name, known));
    if (hint.empty()) continue;
    // The choice goes by the number of unknown words, not of hints, so a lone hint among several
    // words still says which word it is for.
    lines += unknown.size() == 1 ? "\t(" + hint + ")\n" : "\t(" + name + ": " + hint + ")\n";
  }
  return lines;
}

}  // namespace mivo
