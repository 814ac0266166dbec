// panelpick: elects a winning set of seats from a ranked-ballot election.
#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"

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

  CountEnd end;
  if (options.classic()) end.console = resultBlock(run, outcome.winners);
  if (showsSummary(options)) end.console += pickSummary(start.context, election, run, outcome);
  end.classicRuntimeLine = true;
  end.writeJson = [&](const std::string& path, const ResultContext& context) {
    writePickJson(path, context, election, run, outcome);
  };
  finishCount(options, start, report, end);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Elects a winning set of seats from an election held with ranked ballots.";
  return runCountProgram(argc, argv, "panelpick", description, "output.txt", count);
}
