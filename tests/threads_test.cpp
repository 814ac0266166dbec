// Both programs' reports are the same on one thread and on many, whatever
// the workers guess about the refinement statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "input/input_error.h"
#include "panelpick/pick_run.h"
#include "panelrank/ranking.h"
#include "program_runner.h"

namespace {

const std::filesystem::path sourceDir = SOURCE_DIR;

std::string pickReport(const Election& election, unsigned threads) {
  TempDir dir;
  ReportFile report{(dir.path / "output.txt").string()};
  PickRun run;
  evaluateCandidateSets(run, election, report, threads);
  enumerateWinningSets(run);
  std::string winners;
  for (uint32_t w : chooseWinners(run, election, availableProcessors()).winners) winners += " " + std::to_string(w);
  closeReport(report);
  return readFile(report.path) + "winners" + winners;
}

// `everyWorker`: every place on all the workers, whether they pay or not.
std::string rankReport(Election election, unsigned threads, bool everyWorker = false) {
  TempDir dir;
  ReportFile report{(dir.path / "output1.txt").string()};
  EnginePool pool;
  RankRun run = startRanking(pool, election, report, threads);
  run.everyWorker = everyWorker;
  for (uint32_t p = 1; p < election.candidateCount; ++p) choosePlace(run, pool, election, report);
  writeLastPlace(run, election, report);
  closeReport(report);
  return readFile(report.path);
}

std::vector<std::filesystem::path> electionFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"tests/golden/panelpick", "tests/golden/panelrank"}) {
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir / folder)) {
      files.push_back(entry.path() / "data.txt");
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir / "examples")) files.push_back(entry.path());
  // Real elections whose runs refine often, small enough for every test run.
  const std::filesystem::path real = sourceDir / "tests" / "data" / "elections";
  for (const char* name : {"ers-13.txt", "ers-70.txt", "glasgow-2007-langside.txt", "aspen-2009-council.txt"}) {
    files.push_back(real / name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Threads, ReportsAreTheSameOnOneThreadAndMany) {
  for (const std::filesystem::path& file : electionFiles()) {
    SCOPED_TRACE(file.string());
    Election election;
    readElectionFile(file.string(), election);
    if (election.seatCount >= 1 && election.seatCount < election.candidateCount) {
      const std::string single = pickReport(election, 1);
      EXPECT_EQ(pickReport(election, 3), single);
      EXPECT_EQ(pickReport(election, 8), single);
    }
    const std::string single = rankReport(election, 1);
    EXPECT_EQ(rankReport(election, 3), single);
    EXPECT_EQ(rankReport(election, 8), single);
    EXPECT_EQ(rankReport(election, 3, true), single);
    EXPECT_EQ(rankReport(election, 8, true), single);
  }
}

TEST(Threads, GuessesThatTurnOutWrongAreDoneAgain) {
  const std::filesystem::path file = sourceDir / "tests" / "data" / "elections" / "glasgow-2007-east-centre.txt";
  Election election;
  readElectionFile(file.string(), election);
  const std::string single = rankReport(election, 1);
  TempDir dir;
  ReportFile report{(dir.path / "output1.txt").string()};
  EnginePool pool;
  RankRun run = startRanking(pool, election, report, 8);
  run.everyWorker = true;
  for (uint32_t p = 1; p < election.candidateCount; ++p) choosePlace(run, pool, election, report);
  writeLastPlace(run, election, report);
  closeReport(report);
  EXPECT_GT(pool.redoneRuns, 0u);  // else this test shows nothing
  EXPECT_EQ(readFile(report.path), single);
}

TEST(Threads, IdleWorkersGiveTheirEnginesBack) {
  // The first places on every worker, then, with no memory to spare beside
  // the engines, the commit's thread alone: the workers' grown engines go
  // back to the size of new ones, and the report stays the same.
  const std::filesystem::path file = sourceDir / "tests" / "data" / "elections" / "glasgow-2007-east-centre.txt";
  Election election;
  readElectionFile(file.string(), election);
  const std::string single = rankReport(election, 1);
  TempDir dir;
  ReportFile report{(dir.path / "output1.txt").string()};
  EnginePool pool;
  RankRun run = startRanking(pool, election, report, 4);
  const EngineHandle fresh = newEngine(election, election.candidateCount);
  run.everyWorker = true;
  for (uint32_t p = 1; p <= 4; ++p) choosePlace(run, pool, election, report);
  // Which worker's engine grew depends on which took the runs.
  uint64_t largest = 0;
  for (size_t w = 0; w + 1 < pool.engines.size(); ++w) largest = std::max(largest, engineBytes(*pool.engines[w]));
  ASSERT_GT(largest, engineBytes(*fresh));
  run.everyWorker = false;
  run.otherBytes = 0;
  for (uint32_t p = 5; p < election.candidateCount; ++p) {
    choosePlace(run, pool, election, report);
    EXPECT_EQ(run.workerCounts.back(), 0u);
    for (size_t w = 0; w + 1 < pool.engines.size(); ++w) EXPECT_EQ(engineBytes(*pool.engines[w]), engineBytes(*fresh));
  }
  writeLastPlace(run, election, report);
  closeReport(report);
  EXPECT_EQ(readFile(report.path), single);
}

TEST(Threads, AReportFailureStopsEveryWorker) {
  const Election election = electionFromText("C 6 N 4 M 2 F 2\nB\n1 ABC\n1 DEF\n1 FBA\n1 CE\n");
  PickRun run;
  ReportFile full{"/dev/full"};
  EXPECT_THROW(evaluateCandidateSets(run, election, full, 8), ReportError);
}

}  // namespace
