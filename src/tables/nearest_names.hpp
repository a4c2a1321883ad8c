#pragma once
// "Did you mean": the known names nearest to a word that names nothing, by edit distance
// (insertions, deletions, substitutions and swaps of two neighbours, each counting one).
// Only close names are offered: at most one edit for a word of up to four characters, two
// for a longer one, and never a name as far from the word as the word is long.

#include <string>
#include <string_view>
#include <vector>

#include "tables/tables.hpp"

namespace mivo {

// The candidates nearest to word, all at the same distance (in the candidates' order), at
// most `most` of them; empty when none is close. A candidate equal to word is left out.
std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string_view>& candidates,
                                       std::size_t most = 3);

// The names a term may use: the defined lambda terms and functions and the constructors, but
// for the prelude's character constructors ('a, 'blank, ...), which only crowd the hints.
std::vector<std::string_view> term_names(const FunctTable& functs, const ConstrTable& constrs);

// "did you mean a, b or c?" for the nearest names, or "" when none is close.
std::string did_you_mean(const std::vector<std::string>& names);

// Names that get a hint at most: each hint reads every known name, and a term may name 10^5
// new ones (a note names its first few only).
inline constexpr std::size_t kMostHinted = 8;

// The hint lines for names that name nothing: "\t(did you mean length?)\n" for one name,
// "\t(lenght: did you mean length?)\n" for each of several, the first kMostHinted of them;
// "" where none is close.
std::string hint_lines(const std::vector<std::string>& unknown,
                       const std::vector<std::string_view>& known);

}  // namespace mivo
