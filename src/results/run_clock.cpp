// Thin layer over the C library's clocks.
#include "results/run_clock.h"

#include <cinttypes>
#include <cstdio>

namespace {
int64_t wallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }
double secondsBetween(int64_t end, int64_t start) {
  return std::difftime(static_cast<std::time_t>(end), static_cast<std::time_t>(start));
}
std::clock_t processorTicks() { return std::clock(); }
}  // namespace

void startRunClock(RunClock& clock) {
  clock.runStartTime = wallClockSeconds();
  clock.runStartTicks = processorTicks();
}

// Must run before the run time is asked for: until then the end fields are still zero, and the
// differences would come out wrong.
void stopRunClock(RunClock& clock) {
  clock.runEndTime = wallClockSeconds();
  clock.runEndTicks = processorTicks();
}

int32_t runtimeSeconds(const RunClock& clock) {
  // Both times are whole seconds, so a run from 10.9 to 11.1 counts as 1 second and one from 10.1
  // to 10.9 as 0.
  return static_cast<int32_t>(secondsBetween(clock.runEndTime, clock.runStartTime));
}

int64_t runtimeTicks(const RunClock& clock) {
  return static_cast<int64_t>(clock.runEndTicks) - static_cast<int64_t>(clock.runStartTicks);
}

std::string runtimeLine(const RunClock& clock) {
  // Large enough for the longest line: 73 characters with an 11-character and a 20-character
  // number.
  char line[96];
  std::snprintf(line, sizeof line, "runtime=%d seconds (%" PRId64 " processor timer ticks)\n", runtimeSeconds(clock),
                runtimeTicks(clock));
  return line;
}
