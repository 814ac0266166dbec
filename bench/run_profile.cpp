// Where a whole panelpick run on one election spends its time, each goal
// measured side by side in one run:
//   run_profile [--facts | --all-threads | --projection] ELECTION_FILE
// Prints the election's size (alone with --facts), then (with --projection
// only the first two): reading and merging against counting the
// file's lines; the pass over the ballot types that projection now is,
// against the engine runs; the engine runs on 1, 2, 4 and all threads;
// winner determination against the whole run; and writing the report's
// pieces alone against the whole run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine_state.h"
#include "panelpick/pick_run.h"

namespace {

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ELECTION_FILE [MAX_THREADS]\n", argv[0]);
    return 2;
  }
  const std::string option = argv[1];
  const bool factsOnly = option == "--facts", allThreadsOnly = option == "--all-threads";
  const bool projectionOnly = option == "--projection";
  if ((factsOnly || allThreadsOnly || projectionOnly) && argc < 3) return 2;
  const std::string file = argv[factsOnly || allThreadsOnly || projectionOnly ? 2 : 1];
  const unsigned allThreads = availableProcessors();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "panel-run-profile";
  std::filesystem::create_directories(folder);
  ReportFile report{(folder / "output.txt").string()};

  Election election;
  const double read = seconds([&] { readElectionFile(file, election); });
  const double countLines =
      seconds([&] { (void)std::system(("wc -l < '" + file + "' > /dev/null").c_str()); });
  const uint32_t m = election.seatCount, c = election.candidateCount;
  const uint64_t sets = binomial(c, m + 1);
  std::printf("candidates %u seats %u ballots %u types %u sets %lu engine_runs %lu\n", c, m, election.ballotCount,
              election.ballotTypeCount, static_cast<unsigned long>(sets), static_cast<unsigned long>(sets * (m + 1)));
  if (factsOnly) return 0;
  std::printf("read_and_merge %.3f s, wc -l %.3f s: %.2f of its speed\n", read, countLines, countLines / read);

  // The pass over the types that every set makes before its runs.
  Engine engine;
  createEngineStorage(engine, election, m);
  std::vector<uint32_t> set(m + 1);
  for (uint32_t i = 0; i <= m; ++i) set[i] = i;
  const double gather = allThreadsOnly ? 0 : seconds([&] {
    do {
      gatherSetBallots(engine, election, set);
    } while (advanceSet(set.data(), m + 1, c));
  });
  if (projectionOnly) {
    std::printf("projection pass %.3f s\n", gather);
    return 0;
  }

  double evaluate[4] = {0, 0, 0, 0};
  const unsigned threadCounts[4] = {1, 2, 4, allThreads};
  PickRun run;
  for (int t = allThreadsOnly ? 3 : 0; t < 4; ++t) {
    if (t > 0 && threadCounts[t] == threadCounts[t - 1]) {
      evaluate[t] = evaluate[t - 1];
      continue;
    }
    run = PickRun{};
    evaluate[t] = seconds([&] { evaluateCandidateSets(run, election, report, threadCounts[t]); });
  }
  if (!allThreadsOnly) {
    std::printf("projection pass %.3f s of engine runs %.3f s on one thread: %.1f%%\n", gather, evaluate[0],
                100 * gather / evaluate[0]);
  }
  for (int t = allThreadsOnly ? 3 : 0; t < 4; ++t) {
    std::printf("engine runs on %u threads %.3f s", threadCounts[t], evaluate[t]);
    if (!allThreadsOnly) {
      std::printf(": speed-up %.2f (%.2f x threads)", evaluate[0] / evaluate[t],
                  evaluate[0] / evaluate[t] / threadCounts[t]);
    }
    std::printf("\n");
  }
  std::printf("guesses missed: %lu runs redone, %lu sets done by the commit\n",
              static_cast<unsigned long>(run.redoneRuns), static_cast<unsigned long>(run.takenOverSets));

  const double winner = seconds([&] {
    enumerateWinningSets(run);
    chooseWinners(run, election, availableProcessors());
  });
  const double whole = read + evaluate[3] + winner;
  std::printf("winner determination %.3f s of the run %.3f s on all threads: %.1f%%\n", winner, whole,
              100 * winner / whole);

  // The report's pieces alone: per set one flushed line of its number, labels and values.
  ReportFile alone{(folder / "pieces.txt").string()};
  const double writing = seconds([&] {
    createReport(alone);
    for (uint64_t s = 0; s < sets; ++s) {
      appendReport(alone, [&](std::FILE* file) {
        std::fprintf(file, "%lu A B C D E F ", static_cast<unsigned long>(s + 1));
        for (uint32_t k = 0; k <= m; ++k) std::fprintf(file, "%f%s", 1234.5678, k < m ? " " : "\n");
      });
    }
    closeReport(alone);
  });
  std::printf("report writing %.3f s of the run %.3f s: %.1f%%\n", writing, whole, 100 * writing / whole);
  std::filesystem::remove_all(folder);
  return 0;
}
