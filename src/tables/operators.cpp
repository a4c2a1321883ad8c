#include "tables/operators.hpp"

namespace mivo {

// clang-format off
const char* const kOperatorTexts[kOperatorCount] = {
    "+", "-", "*", "/", "\\", "%", ">", ">=", "=", "<=", "<", "<>",
    "<<", ">>", "&", "!", "~", "$", "$=", "$<", "$%", "$\\", "$+",
};
// clang-format on

}  // namespace mivo
