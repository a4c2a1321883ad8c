// Arbitrary bytes as a console session: the first byte chooses the starting mode (bit 0) and
// whether redefinitions are asked about and refused (bit 1); the rest is cut into statement
// texts as the statement reader cuts its input and run as typed at the console, each
// evaluation bounded in machine steps. After every input the tables are emptied and the
// block account must come out at zero.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mivo::fuzz_start_up();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  mivo::Session* session = mivo::fuzz_begin_session(
      (data[0] & 1) != 0 ? mivo::Mode::kEnvironment : mivo::Mode::kLambda, (data[0] & 2) != 0);
  mivo::fuzz_run_statements(session, data + 1, size - 1);
  mivo::fuzz_end_session();
  return 0;
}
