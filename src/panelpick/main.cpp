// panelpick: elects a winning set of seats from a ranked-ballot election.
#include <cinttypes>
#include <cstdio>

#include "input/data_file.h"
#include "input/input_error.h"
#include "input/report_file.h"
#include "panelpick/pick_run.h"
#include "panelpick/run_clock.h"

int main() {
  return runReportingErrors("panelpick", [] {
    Election election;
    RunClock clock;
    readDataFile(election, [&] { startRunClock(clock); });
    checkPickSizes(election);

    ReportFile report;
    PickRun run;
    evaluateCandidateSets(run, election, report);
    enumerateWinningSets(run);
    buildSetLinks(run);
    determineWinner(run, election, report);

    stopRunClock(clock);
    const int32_t seconds = runtimeSeconds(clock);
    const int64_t ticks = runtimeTicks(clock);
    char line[96];
    std::snprintf(line, sizeof line, "runtime=%d seconds (%" PRId64 " processor timer ticks)\n", seconds, ticks);
    std::fputs(line, stdout);
    appendReport(report, "\n%s", line);
    closeReport(report);
  });
}
