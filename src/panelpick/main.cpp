// panelpick: elects a winning set of seats from a ranked-ballot election.
#include <chrono>
#include <cstdio>

#include "input/data_file.h"
#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "results/count_options.h"
#include "results/progress.h"
#include "results/run_clock.h"

namespace {

void count(const CountOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  Election election;
  RunClock clock;
  const std::string digest = readCountElection(options, election, [&] { startRunClock(clock); });
  checkPickSizes(election);
  const unsigned threads = countThreads(options);
  ResultContext context = resultContext("panelpick", options.classic() ? election.fileName : options.dataFile,
                                        digest, election, threads);
  showWarnings(context);
  ReportFile report{options.reportPath};
  checkReportRoom(report, smallestReportBytes(election));
  announceLargeCount(context, engineRunCount(election), smallestReportBytes(election));

  ProgressLine progress;
  progress.enabled = showsProgress(options);
  PickRun run;
  evaluateCandidateSets(run, election, report, threads, progressHook(progress, "candidate sets evaluated", "sets"));
  enumerateWinningSets(run);
  const PickOutcome outcome =
      determineWinner(run, election, report, threads, progressHook(progress, "comparing winning sets", "sources"));
  endProgress(progress);

  if (options.classic()) std::fputs(resultBlock(run, outcome.winners).c_str(), stdout);
  if (showsSummary(options)) std::fputs(pickSummary(context, election, run, outcome).c_str(), stdout);
  stopRunClock(clock);
  const std::string line = runtimeLine(clock);
  if (options.classic() || showsSummary(options)) std::fputs(line.c_str(), stdout);
  appendReport(report, "\n%s", line.c_str());
  closeReport(report);
  if (!options.jsonPath.empty()) {
    context.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writePickJson(options.jsonPath, context, election, run, outcome);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Elects a winning set of seats from an election held with ranked ballots.";
  return runCountProgram(argc, argv, "panelpick", description, "output.txt", count);
}
