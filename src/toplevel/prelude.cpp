#include "toplevel/prelude.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "output/channel.hpp"
#include "tables/prelude_text.hpp"
#include "tables/tables.hpp"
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
  prompt = kLambdaPrompt;
  // The buffer is allocated once and kept for the run.
  if (statement_buffer == nullptr) {
    statement_buffer = static_cast<char*>(std::malloc(kStatementBufferSize));
  }
  if (statement_buffer == nullptr) fatal(1, "Error: no memory for the statement buffer!\n");
  reset_tables();
  for (const char* text : kPreludeStatements) {
    std::strcpy(statement_buffer, text);  // the dispatcher cuts the text in place
    if (run_file_statement(statement_buffer).outcome == StatementOutcome::kFailed) {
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
