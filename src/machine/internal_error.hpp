#pragma once
// The machine's one fatal error: a state, a frame or an index that no reduction can produce.
// It ends the program; it is never a user's mistake.

namespace mivo {

inline constexpr const char* kInternalError = "Internal error during normalization!\n";
// The same message without its line feed, as the binding and case steps print it.
inline constexpr const char* kInternalErrorNoLf = "Internal error during normalization!";

[[noreturn]] void internal_error();        // kInternalError, exit code 1
[[noreturn]] void internal_error_no_lf();  // kInternalErrorNoLf, exit code 1

}  // namespace mivo
