// Arbitrary bytes as a definitions file: written into the working directory and read with
// "@fread", then everything listed into a file with "@flist" and that listing read back with
// a second "@fread". The round trip must not crash, and the block account must come out at
// zero once the tables are emptied.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "toplevel/session.hpp"
#include "toplevel/toplevel.hpp"

namespace {

constexpr const char* kDefsName = "defs.l";

// Runs one command text as typed at the console.
void run_command(mivo::Session* session, const char* text) {
  std::string statement = text;  // the dispatcher cuts the text in place
  mivo::run_statement(session, statement.data(), mivo::kFuzzStepLimit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mivo::fuzz_start_up();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(kDefsName, "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  mivo::Session* session = mivo::fuzz_begin_session(mivo::Mode::kLambda, false);
  run_command(session, "@fread defs.l;\n");
  run_command(session, "@flist listing.l;\n");
  run_command(session, "@fread listing.l;\n");
  mivo::fuzz_end_session();
  return 0;
}
