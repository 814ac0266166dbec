// panelpick: elects a winning set of seats from a ranked-ballot election.
#include <cstdio>

#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "picture/graph_svg.h"
#include "results/audit_files.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"
#include "results/run_clock.h"

namespace {

void count(const CountOptions& options) {
  ReportFile report{options.reportPath};
  CountStart start;
  startCount(options, "panelpick", {checkPickSizes, engineRunCount, smallestReportBytes}, report, start);
  const Election& election = start.election;
  const unsigned threads = start.context.threads;
  PickRun run;
  evaluateCandidateSets(run, election, report, threads,
                        progressHook(start.progress, "candidate sets evaluated", "sets"));
  enumerateWinningSets(run);
  const PickOutcome outcome = determineWinner(run, election, report, threads,
                                              progressHook(start.progress, "comparing winning sets", "sources"));
  endProgress(start.progress);

  if (options.classic()) std::fputs(resultBlock(run, outcome.winners).c_str(), stdout);
  if (showsSummary(options)) std::fputs(pickSummary(start.context, election, run, outcome).c_str(), stdout);
  stopRunClock(start.clock);
  const std::string line = runtimeLine(start.clock);
  if (options.classic() || showsSummary(options)) std::fputs(line.c_str(), stdout);
  appendReport(report, "\n%s", line.c_str());
  closeReport(report);
  if (!options.jsonPath.empty() || !options.htmlPath.empty() || !options.dotPath.empty()) {
    start.context.seconds = secondsSince(start);
    nlohmann::ordered_json result = pickResult(start.context, election, run, outcome);
    addReportFile(result, report.path, true);
    writeAuditFiles(options, result, drawGraphSvg);
    if (!options.jsonPath.empty()) writePickJson(options.jsonPath, result, run);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Elects a winning set of seats from an election held with ranked ballots.";
  return runCountProgram(argc, argv, "panelpick", description, "output.txt", count);
}
