// panelrank: ranks every candidate of a ranked-ballot election place by place.
#include <cstdio>

#include "panelrank/rank_result.h"
#include "panelrank/ranking.h"
#include "results/audit_files.h"
#include "results/count_options.h"
#include "results/count_result.h"
#include "results/progress.h"
#include "results/run_clock.h"

namespace {

void count(const CountOptions& options) {
  ReportFile report{options.reportPath};
  CountStart start;
  startCount(options, "panelrank", {checkRankSizes, rankEngineRunCount, smallestRankReportBytes}, report, start);
  Election& election = start.election;
  std::vector<RankedPlace> places;
  const RankRun ranked = rankCandidates(
      election, report, start.context.threads,
      [&](const RankRun& run) {
        if (!options.jsonPath.empty() || !options.htmlPath.empty()) recordPlace(places, run);
      },
      progressHook(start.progress, "ranking", "engine runs"));
  endProgress(start.progress);
  closeReport(report);

  if (showsSummary(options)) {
    stopRunClock(start.clock);
    std::fputs(rankSummary(start.context, election, ranked).c_str(), stdout);
    std::fputs(runtimeLine(start.clock).c_str(), stdout);
  }
  if (!options.jsonPath.empty() || !options.htmlPath.empty()) {
    start.context.seconds = secondsSince(start);
    nlohmann::ordered_json result = rankResult(start.context, election, ranked, places);
    addReportFile(result, report.path, false);
    writeAuditFiles(options, result, nullptr);
    if (!options.jsonPath.empty()) writeRankJson(options.jsonPath, result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Ranks every candidate of an election held with ranked ballots, place by place.";
  return runCountProgram(argc, argv, "panelrank", description, "output1.txt", count);
}
