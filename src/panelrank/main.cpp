// panelrank: ranks every candidate of a ranked-ballot election place by place.
#include "panelrank/rank_result.h"
#include "panelrank/ranking.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"

namespace {

// Runs one count from start to finish: startCount fills the election and context that the ranking
// reads, and progress ends before any result is put together.
void count(const CountOptions& options) {
  ReportFile report{options.reportPath};
  CountStart start;
  startCount(options, "panelrank", {checkRankSizes, rankEngineRunCount, smallestRankReportBytes}, report, start);
  Election& election = start.election;
  std::vector<RankedPlace> places;
  const RankRun ranked = rankCandidates(
      election, report, start.context.threads,
      [&](const RankRun& run) {
        // Each place is copied as it is decided, since `run` goes on changing. Without result
        // files `places` stays empty.
        if (writesResultFiles(options)) recordPlace(places, run);
      },
      progressHook(start.progress, "ranking", "engine runs"));
  endProgress(start.progress);

  CountEnd end;
  if (showsSummary(options)) end.console = rankSummary(start.context, election, ranked);
  // The lambda holds references to locals of this function, so it must not be called after count
  // returns. The console summary above is built at once instead.
  end.result = [&](const ResultContext& context) { return rankResult(context, election, ranked, places); };
  end.writeJson = [](const std::string& path, const nlohmann::ordered_json& result) { writeRankJson(path, result); };
  finishCount(options, start, report, end);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Ranks every candidate of an election held with ranked ballots, place by place.";
  return runCountProgram(argc, argv, "panelrank", description, "output1.txt", count);
}
