// panelpick: elects a winning set of seats from a ranked-ballot election.
#include "input/report_file.h"
#include "panelpick/pick_result.h"
#include "panelpick/pick_run.h"
#include "panelrank/ranking.h"
#include "picture/graph_svg.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"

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

  // Only for a result that shows it: the searches and tables cost a little.
  PickExplained explained;
  if (showsSummary(options) || writesResultFiles(options)) {
    explained = explainPick(run, election, start.context, outcome, options.drawSeed, options.explainAll);
    explained.inSummary = options.explain || options.explainAll;
    if (options.places) {
      rankBeside(explained, election, run, outcome, threads, progressHook(start.progress, "ranking", "engine runs"));
      endProgress(start.progress);
    }
  }
  CountEnd end;
  if (options.classic()) end.console = resultBlock(run, outcome.winners);
  if (showsSummary(options)) end.console += pickSummary(start.context, election, run, outcome, explained);
  end.classicRuntimeLine = true;
  end.result = [&](const ResultContext& context) { return pickResult(context, election, run, outcome, explained); };
  end.writeJson = [&](const std::string& path, const nlohmann::ordered_json& result) { writePickJson(path, result, run); };
  end.drawPicture = drawGraphSvg;
  finishCount(options, start, report, end);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Elects a winning set of seats from an election held with ranked ballots.";
  return runCountProgram(argc, argv, "panelpick", description, "output.txt", count);
}
