// Whole panelpick runs on generated elections of 16 candidates with 3 seats
// and 20 candidates with 4 seats, 10,000 and 1,000,000 ballots each, with the
// share of the run spent reading (the data file and its merge into ballot
// types), in the engine runs of the strength table, and in finding the winner
// (winning sets, elimination and tie-break).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "input/ballot_types.h"
#include "input/data_file.h"
#include "input/report_file.h"
#include "panelpick/pick_run.h"

namespace {

namespace fs = std::filesystem;

// Distinct truncated orders, one in ten of the ballots: a voter follows one
// of four party lists with every candidate moved a few places at random, so
// that sets of like-minded candidates share supporters as in real elections,
// and ranks the next candidate level with the previous one time in eight.
std::string generatedElection(uint32_t candidates, uint32_t seats, uint32_t ballots) {
  std::mt19937 random(candidates * 7919u + ballots);
  const uint32_t orderCount = ballots / 10;
  std::vector<std::string> orders(orderCount);
  for (std::string& order : orders) {
    const uint32_t party = random() % 4;
    std::vector<std::pair<uint32_t, uint32_t>> keyed(candidates);
    for (uint32_t c = 0; c < candidates; ++c) {
      const uint32_t home = (c + candidates - party * candidates / 4) % candidates;
      keyed[c] = {home * 4 + random() % 12, c};
    }
    std::sort(keyed.begin(), keyed.end());
    const uint32_t length = 1 + random() % candidates;
    for (uint32_t i = 0; i < length; ++i) {
      order += static_cast<char>('A' + keyed[i].second);
      // Naming the previous candidate again ties the two.
      if (i > 0 && random() % 8 == 0) order += static_cast<char>('A' + keyed[i - 1].second);
    }
  }
  std::string text = "C " + std::to_string(candidates) + "\nN " + std::to_string(ballots) + "\nM " +
                     std::to_string(seats) + "\nF 2\nE generated\nB\n";
  for (uint32_t b = 0; b < ballots; ++b) text += "1 " + orders[random() % orderCount] + "\n";
  return text;
}

const fs::path& benchFolder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "panel-pick-bench";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

const fs::path& electionFile(uint32_t candidates, uint32_t seats, uint32_t ballots) {
  static std::map<std::vector<uint32_t>, fs::path> files;
  fs::path& path = files[{candidates, seats, ballots}];
  if (path.empty()) {
    path = benchFolder() / ("election-" + std::to_string(candidates) + "-" + std::to_string(seats) + "-" +
                            std::to_string(ballots) + ".txt");
    const std::string text = generatedElection(candidates, seats, ballots);
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  return path;
}

double secondsSince(std::chrono::steady_clock::time_point& mark) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

void wholeRun(benchmark::State& state) {
  const auto candidates = static_cast<uint32_t>(state.range(0)), seats = static_cast<uint32_t>(state.range(1)),
             ballots = static_cast<uint32_t>(state.range(2));
  const fs::path& path = electionFile(candidates, seats, ballots);
  ReportFile report{(benchFolder() / "output.txt").string()};
  double reading = 0, engine = 0, winner = 0;
  uint32_t types = 0;
  for (auto _ : state) {
    auto mark = std::chrono::steady_clock::now();
    Election election;
    readElectionFile(path.string(), election);
    checkPickSizes(election);
    reading += secondsSince(mark);
    PickRun run;
    evaluateCandidateSets(run, election, report, availableProcessors());
    engine += secondsSince(mark);
    enumerateWinningSets(run);
    determineWinner(run, election, report, availableProcessors());
    winner += secondsSince(mark);
    types = election.ballotTypeCount;
  }
  const double total = reading + engine + winner;
  state.counters["types"] = types;
  state.counters["read%"] = 100 * reading / total;
  state.counters["engine%"] = 100 * engine / total;
  state.counters["winner%"] = 100 * winner / total;
}

BENCHMARK(wholeRun)
    ->ArgNames({"candidates", "seats", "ballots"})
    ->Args({16, 3, 10000})
    ->Args({16, 3, 1000000})
    ->Args({20, 4, 10000})
    ->Args({20, 4, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
