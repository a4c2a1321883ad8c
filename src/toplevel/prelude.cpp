#include "toplevel/prelude.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/channel.hpp"
#include "statements/session_state.hpp"
#include "tables/prelude_text.hpp"
#include "tables/tables.hpp"
#include "toplevel/session.hpp"
#include "toplevel/toplevel.hpp"

namespace mivo {
namespace {

// Moves the lambda term of functtable entry i (K or O) into lambdaexptable slot i.
void move_to_slot(std::int32_t i) {
  FunctEntry& e = functtable.entries[i];
  if (e.kind != kFunctLambda || e.image.nodes == nullptr) fatal(1, "Wrong initial data!\n");
  lambdaexptable.slots[i] = e.image;  // the node array now belongs to the slot
  e.image = Image{0, 0, nullptr};
}

}  // namespace

void init() {
  reset_tables();
  // The prelude is read in a session of its own: it ends in lambda mode, as a session starts,
  // and neither counts nor settings of the caller's session take part in it.
  Session prelude;
  for (const char* text : kPreludeStatements) {
    std::string statement = text;  // the dispatcher cuts the text in place
    if (run_file_statement(&prelude, statement.data()).outcome == StatementOutcome::kFailed) {
      fatal(1, "Internal generation error!\n");
    }
  }
  if (functtable.count != 2) fatal(1, "Wrong initial data!\n");
  move_to_slot(kSlotTrue);
  move_to_slot(kSlotFalse);
  truncate_functs(&functtable, 0);  // K and O have no name: they are case slots only
  lambdaexptable.count = 2;
}

}  // namespace mivo
