// panelrank: ranks every candidate of a ranked-ballot election place by place.
#include <chrono>
#include <cstdio>

#include "input/data_file.h"
#include "results/run_clock.h"
#include "panelrank/rank_result.h"
#include "panelrank/ranking.h"
#include "results/count_options.h"
#include "results/progress.h"

namespace {

void count(const CountOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  Election election;
  RunClock clock;
  const std::string digest = readCountElection(options, election, [&] { startRunClock(clock); });
  checkRankSizes(election);
  const unsigned threads = countThreads(options);
  ResultContext context = resultContext("panelrank", options.classic() ? election.fileName : options.dataFile,
                                        digest, election, threads);
  showWarnings(context);
  ReportFile report{options.reportPath};
  checkReportRoom(report, smallestRankReportBytes(election));
  announceLargeCount(context, rankEngineRunCount(election), smallestRankReportBytes(election));

  ProgressLine progress;
  progress.enabled = showsProgress(options);
  std::vector<RankedPlace> places;
  const RankRun ranked = rankCandidates(
      election, report, threads,
      [&](const RankRun& run) {
        if (!options.jsonPath.empty()) recordPlace(places, run);
      },
      progressHook(progress, "ranking", "engine runs"));
  endProgress(progress);
  closeReport(report);

  if (showsSummary(options)) {
    stopRunClock(clock);
    std::fputs(rankSummary(context, election, ranked).c_str(), stdout);
    std::fputs(runtimeLine(clock).c_str(), stdout);
  }
  if (!options.jsonPath.empty()) {
    context.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    writeRankJson(options.jsonPath, context, election, ranked, places);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* description = "Ranks every candidate of an election held with ranked ballots, place by place.";
  return runCountProgram(argc, argv, "panelrank", description, "output1.txt", count);
}
