#pragma once
// The question that guards a redefinition: it shows the definition that would be replaced and
// asks the user whether to go ahead. The answer is one whole line of standard input; while a
// definitions file is read with a standard input that is not a terminal (it holds the
// statements that follow), it is a line of the terminal, or no when there is none.

#include <cstdint>
#include <utility>
#include <vector>

#include "lambda/parser.hpp"

namespace mivo {

// The answers given to the question while a definitions file is read (the session keeps
// them; the parser of a text points at them then, Parser::file_answers): one answer covers
// every case the file gives a function by cases, so the question comes once per function,
// showing it whole, and reading a file again asks once. The top level empties them as the
// outermost file starts and ends.
struct FileAnswers {
  std::vector<std::pair<std::int32_t, bool>> by_entry;  // 1-based function entry, answer
};

// What a new definition of a name replaces, for the question: the whole entry with a lambda
// term, or with a function declared over algebras (which replaces no case of a function by
// cases, but a lambda term), or one case of a function by cases.
struct Redefinition {
  enum class Kind { kLambdaTerm, kDeclaration, kCase };
  Kind kind;
  std::int32_t constr;  // kCase: the constructor of the case being defined

  static constexpr Redefinition lambda_term() { return {Kind::kLambdaTerm, 0}; }
  static constexpr Redefinition declaration() { return {Kind::kDeclaration, 0}; }
  static constexpr Redefinition case_of(std::int32_t c) { return {Kind::kCase, c}; }
};

// Asks before entry e (an existing name) gets the new definition what, if it has something to
// lose. True to go ahead, false to keep the old one.
bool confirm_redefinition(Parser* p, EntryNumber e, Redefinition what);

}  // namespace mivo
