// The run time that panelpick reports: whole wall-clock seconds and raw
// processor-clock ticks, from the moment the file name has been entered.
#pragma once

#include <cstdint>
#include <ctime>

struct RunClock {
  int64_t runStartTime = 0, runEndTime = 0;
  std::clock_t runStartTicks = 0, runEndTicks = 0;
};

void startRunClock(RunClock& clock);
void stopRunClock(RunClock& clock);

#include <string>

int32_t runtimeSeconds(const RunClock& clock);
// The full difference: a 32-bit one wraps after about 36 minutes of processor time.
int64_t runtimeTicks(const RunClock& clock);

// "runtime=<seconds> seconds (<ticks> processor timer ticks)" and a line break.
std::string runtimeLine(const RunClock& clock);
