// The watch over a reduction in the WebAssembly build, which has no threads: the page keeps
// the time bound. The watch tells the page's worker when a bounded reduction starts and when
// it ends; the page ends the worker when the bound passes first, as Stop does (web/app.js).
// There is no status line: the page shows that a reduction runs.

#include <emscripten/emscripten.h>

#include "toplevel/reduction_watch.hpp"

namespace mivo {

namespace {

EM_JS(void, report_time_bound, (double seconds), { Module.reportTimeBound(seconds); });

}  // namespace

bool status_line_wanted() { return false; }

ReductionWatch::ReductionWatch(const MachineState* m, double seconds, bool status_line)
    : m_(m), seconds_(seconds), status_line_(status_line) {
  if (seconds_ > 0) report_time_bound(seconds_);
}

ReductionWatch::~ReductionWatch() { stop(); }

void ReductionWatch::stop() {
  if (seconds_ > 0) report_time_bound(0);
  seconds_ = 0;
}

}  // namespace mivo
