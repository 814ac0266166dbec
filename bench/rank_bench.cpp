// Whole panelrank runs on generated elections of 10,000 ballots, on one
// thread and on all: the share of the run each place takes, the share of the
// place its critical (longest) run takes, and the workers it had.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "input/ballot_types.h"
#include "panelrank/ranking.h"

namespace {

// Truncated random orders with occasional ties, drawn from few "parties" so
// that the ranking has structure.
Election generate(uint32_t candidates, uint32_t ballots) {
  std::mt19937 random(candidates * 7919u + ballots);
  std::string text = "C " + std::to_string(candidates) + " N " + std::to_string(ballots) + " F 1\nB\n";
  std::vector<uint32_t> order(candidates);
  for (uint32_t b = 0; b < ballots; ++b) {
    for (uint32_t c = 0; c < candidates; ++c) order[c] = c;
    const uint32_t party = random() % 3;
    for (uint32_t i = candidates - 1; i > 0; --i) {
      const uint32_t j = (random() % 4 == 0) ? random() % (i + 1) : i - (random() % 2);
      std::swap(order[i], order[j]);
    }
    std::rotate(order.begin(), order.begin() + party * candidates / 3, order.end());
    std::vector<int> rank(candidates, -1);
    const uint32_t ranked = 2 + random() % (candidates - 1);
    for (uint32_t i = 0; i < ranked; ++i) rank[order[i]] = static_cast<int>(i + 1 - (random() % 8 == 0 && i > 0));
    text += "1";
    for (int r : rank) text += " " + std::to_string(r);
    text += "\n";
  }
  Election election = electionFromText(text);
  return election;
}

void wholeRanking(benchmark::State& state) {
  const uint32_t candidates = static_cast<uint32_t>(state.range(0));
  const unsigned threads = state.range(1) == 0 ? availableProcessors() : static_cast<unsigned>(state.range(1));
  const Election generated = generate(candidates, 10000);
  ReportFile report{(std::filesystem::temp_directory_path() / "panel-rank-bench.txt").string()};
  std::vector<double> placeSeconds(candidates, 0.0), criticalShare(candidates, 0.0);
  std::vector<uint32_t> workers(candidates, 0);
  for (auto _ : state) {
    Election election = generated;
    EnginePool pool;
    RankRun run = startRanking(pool, election, report, threads);
    for (uint32_t p = 1; p < candidates; ++p) {
      const auto start = std::chrono::steady_clock::now();
      choosePlace(run, pool, election, report);
      placeSeconds[p] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const RunTimes& times = run.lastLoad.runTimes;
      criticalShare[p] = times.total > 0 ? times.longest / times.total : 0;
      workers[p] = run.workerCounts.back();
    }
    writeLastPlace(run, election, report);
  }
  double total = 0;
  for (double s : placeSeconds) total += s;
  state.counters["types"] = generated.ballotTypeCount;
  for (uint32_t p = 1; p < candidates; ++p) {
    const std::string place = "place" + std::to_string(p);
    state.counters[place + "%"] = 100 * placeSeconds[p] / total;
    state.counters[place + "critical%"] = 100 * criticalShare[p];
    state.counters[place + "workers"] = workers[p];
  }
}

// Threads 0: all the process may use.
BENCHMARK(wholeRanking)
    ->ArgNames({"candidates", "threads"})
    ->ArgsProduct({{10, 15, 20}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
