// panelpick: elects a winning set of seats from a ranked-ballot election.
#include <cstdio>

#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "picture/graph_svg.h"
#include "results/audit_files.h"
#include "panelrank/ranking.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"
#include "results/run_clock.h"

namespace {

void count(const CountOptions& options) {
  ReportFile report{options.reportPath};
  CountStart start;
  startCount(options, "panelpick", {checkPickSizes, engineRunCount, smallestReportBytes}, report, start);
  Election& election = start.election;
  if (options.places) checkRankSizes(election);
  const unsigned threads = start.context.threads;
  PickRun run;
  evaluateCandidateSets(run, election, report, threads,
                        progressHook(start.progress, "candidate sets evaluated", "sets"));
  enumerateWinningSets(run);
  const PickOutcome outcome = determineWinner(run, election, report, threads,
                                              progressHook(start.progress, "comparing winning sets", "sources"));
  endProgress(start.progress);

  if (options.classic()) std::fputs(resultBlock(run, outcome.winners).c_str(), stdout);
  // Only for a result that shows it: the searches and tables cost a little.
  const bool resultShown =
      showsSummary(options) || !options.jsonPath.empty() || !options.htmlPath.empty() || !options.dotPath.empty();
  PickExplained explained;
  if (resultShown) {
    explained = explainPick(run, election, start.context, outcome, options.drawSeed, options.explainAll);
  }
  explained.inSummary = options.explain || options.explainAll;
  stopRunClock(start.clock);
  const std::string line = runtimeLine(start.clock);
  appendReport(report, "\n%s", line.c_str());
  closeReport(report);
  // After the report's run-time line, which stays the count's own.
  if (options.places && resultShown) rankBeside(explained, election, run, outcome, threads);
  if (showsSummary(options)) std::fputs(pickSummary(start.context, election, run, outcome, explained).c_str(), stdout);
  if (options.classic() || showsSummary(options)) std::fputs(line.c_str(), stdout);
  if (!options.jsonPath.empty() || !options.htmlPath.empty() || !options.dotPath.empty()) {
    start.context.seconds = secondsSince(start);
    nlohmann::ordered_json result = pickResult(start.context, election, run, outcome, explained);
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
