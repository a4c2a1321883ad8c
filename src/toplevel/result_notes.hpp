#pragma once
// Notes on a normal form that is not the answer it looks like: an operator stuck on operands
// of the wrong kind ("+ is applied to a string"), a function by cases applied to a
// constructor it has no case for ("length has no case for 5"), and names not yet defined.
// The notes read the image in one pass over its nodes (children come before parents), with
// no recursion, so any normal form the machine gives can be examined.

#include <string>
#include <string_view>
#include <vector>

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// What a normal form is stuck on, each as the text of its note; empty when nothing is.
struct StuckParts {
  std::vector<std::string> operators;  // "+ is applied to a string"
  std::vector<std::string> cases;      // "length has no case for 5"
  std::vector<std::string> undefined;  // names of definitions not yet given
  bool empty() const { return operators.empty() && cases.empty() && undefined.empty(); }
};

// The stuck parts of image, each named once, in the order of the image's nodes. `undefined`
// is filled only when with_undefined is set (a definition has had its note before its result).
StuckParts find_stuck_parts(const Image& image, const ConstrTable& constrs,
                            const FunctTable& functs, const LambdaExpTable& cases,
                            bool with_undefined);

// The note lines for the stuck parts ("Note: ..." and a newline each), the undefined names
// followed by the known names nearest to them; "" when nothing is stuck.
std::string stuck_notes_text(const StuckParts& parts, const std::vector<std::string_view>& known);

}  // namespace mivo
