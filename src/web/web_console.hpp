#pragma once
// The page's console in the WebAssembly build: statements come from the browser page as
// texts, the session is listed after every statement so that the page can restore it in a
// new module, and a restored session starts from that listing instead of a blank one.

namespace mivo {

// Where the page keeps the session's listing inside the module's file system.
inline constexpr const char* kSessionListing = "/tmp/mivo_session.l";

// Set before the session starts: the page handed in a listing (at kSessionListing) and the
// mode (1 lambda, 0 environment), warning flag, reduction bounds, trace strategy and trace
// line bound of the session it restores.
struct RestoredSession {
  bool restoring;
  int mode;
  int warn;
  double max_steps;  // as a double: JavaScript's numbers
  double max_seconds;
  int strategy;        // a Strategy; out of range (a session kept before there were any): normal
  double trace_lines;  // below 0: the default
};
extern RestoredSession restored_session;

}  // namespace mivo
