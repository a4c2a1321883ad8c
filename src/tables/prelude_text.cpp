/*
 * Supplies the prelude as source statements, an array of strings to be compiled from first to
 * last.
 */
#include "tables/prelude_text.hpp"

namespace mivo {

// Order fixes the numbers: Boole takes 0 and 1, so succ is 2. In Str, # is 7 and the characters
// follow in code order, from blank (32 - 24 = 8) to ~ (102).
const char* const kPreludeStatements[kPreludeStatementCount] = {
    "@env;",
    "Boole  :# { boolean : true | false } ;",
    "Int    :# { int  : succ int | zero | succ- int } ;",
    "List   :# { list : cons P list | nil  };",
    "Str :# {s: #|'blank s|'! s|'quote s|'# s|'$ s|'% s|'& s|'' s|'open_round s|"
    "'closed_round s|'* s|'+ s|'comma s|'- s|'dot s|'/ s|'0 s|'1 s|'2 s|'3 s|'4 s|'5 s|"
    "'6 s|'7 s|'8 s|'9 s|'colon s|'semicolon s|'< s|'= s|'> s|'? s|'@ s|'A s|'B s|'C s|"
    "'D s|'E s|'F s|'G s|'H s|'I s|'J s|'K s|'L s|'M s|'N s|'O s|'P s|'Q s|'R s|'S s|"
    "'T s|'U s|'V s|'W s|'X s|'Y s|'Z s|'open_square s|'\\ s|'closed_square s|'^ s|'_ s|"
    "'` s|'a s|'b s|'c s|'d s|'e s|'f s|'g s|'h s|'i s|'j s|'k s|'l s|'m s|'n s|'o s|"
    "'p s|'q s|'r s|'s s|'t s|'u s|'v s|'w s|'x s|'y s|'z s|'open_graph s|'bar s|"
    "'closed_graph s|'~ s};",
    "@lambda;",
    "K      := #lmb: x y . x;",
    "O      := #lmb: x y . y;",
};

}  // namespace mivo
