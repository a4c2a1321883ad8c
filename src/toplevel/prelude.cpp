#include "toplevel/prelude.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "output/channel.hpp"
#include "tables/tables.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {

inline constexpr std::int32_t kStdDefCount = 8;

// The prelude, compiled in this order into empty tables: the constructor numbers it fixes
// (true 0 ... "#" 7, the character c as c - 24) are wired into the parser, the machine and
// the writer. The prelude test reads the table as well.
extern const char* const std_def[kStdDefCount];
const char* const std_def[kStdDefCount] = {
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

namespace {

// Moves the lambda term of functtable entry i (K or O) into lambdaexptable slot i.
void move_to_slot(std::int32_t i) {
  FunctEntry& e = functtable.entries[i];
  if (e.kind != kFunctLambda || e.image.nodes == nullptr) fatal(1, "Wrong initial data!\n");
  std::free(e.name);
  e.name = nullptr;
  lambdaexptable.slots[i] = e.image;  // the node array now belongs to the slot
  e.image = Image{0, 0, nullptr};
}

}  // namespace

void init() {
  prompt = promptlmb;
  // The buffer is allocated once and kept for the run.
  if (buf == nullptr) buf = static_cast<char*>(std::malloc(kBufSize));
  if (buf == nullptr) fatal(1, "Error: no memory for the statement buffer!\n");
  reset_tables();
  for (const char* text : std_def) {
    std::strcpy(buf, text);  // the dispatcher cuts the text in place
    if (run_file_statement(buf) == StatementOutcome::kFailed) {
      fatal(1, "Internal generation error!\n");
    }
  }
  if (functtable.count != 2) fatal(1, "Wrong initial data!\n");
  move_to_slot(kSlotTrue);
  move_to_slot(kSlotFalse);
  functtable.count = 0;
  lambdaexptable.count = 2;
}

}  // namespace mivo
