// Engine runs per second: every member of every candidate set of 4 on
// generated elections of 12 candidates and 3 seats with about 1,000 and
// 50,000 ballot types, and the first 200 candidate sets of a real election of
// 14 candidates and 5 seats. Also reports the share of runs that entered the
// refine loop and the refinement steps such a run took on average.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/engine_state.h"
#include "input/ballot_types.h"
#include "input/data_file.h"

namespace {

struct EngineRun {
  std::vector<uint32_t> set;
  uint32_t position;
};

// Candidate sets of `size` members in lexicographic order, every member in turn.
std::vector<EngineRun> runsOverSets(uint32_t candidateCount, uint32_t size, uint32_t setLimit) {
  std::vector<EngineRun> runs;
  std::vector<uint32_t> set(size);
  for (uint32_t i = 0; i < size; ++i) set[i] = i;
  for (uint32_t s = 0; s < setLimit; ++s) {
    for (uint32_t position = 0; position < size; ++position) runs.push_back({set, position});
    uint32_t i = size;
    while (i > 0 && set[i - 1] == candidateCount - size + i - 1) --i;
    if (i == 0) break;
    ++set[i - 1];
    for (uint32_t j = i; j < size; ++j) set[j] = set[j - 1] + 1;
  }
  return runs;
}

// Distinct truncated orders over 12 candidates, with a tie to the previous
// candidate one time in six, each cast by 1 to 4 ballots. Candidates with a
// low index are drawn first more often, so a strong distinguished candidate
// leaves weak members and runs reach the refine loop.
Election generatedElection(uint32_t typeCount) {
  constexpr uint32_t candidates = 12;
  std::mt19937 random(typeCount);
  Election e;
  e.candidateCount = candidates;
  e.seatCount = 3;
  BallotTypeIndex index;
  startBallotTypes(index, e);
  std::set<std::vector<uint32_t>> seen;
  while (seen.size() < typeCount) {
    std::vector<uint32_t> ranks(candidates, unranked);
    std::vector<uint32_t> left(candidates);
    for (uint32_t c = 0; c < candidates; ++c) left[c] = c;
    const uint32_t length = 1 + random() % candidates;
    uint32_t rank = 0;
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t popularity = 0;
      for (uint32_t c : left) popularity += candidates - c;
      uint32_t pick = random() % popularity, j = 0;
      while (pick >= candidates - left[j]) pick -= candidates - left[j++];
      if (i == 0 || random() % 6 != 0) ++rank;
      ranks[left[j]] = rank;
      left.erase(left.begin() + j);
    }
    if (!seen.insert(ranks).second) continue;
    const uint32_t weight = 1 + random() % 4;
    for (uint32_t w = 0; w < weight; ++w) addBallot(index, e, ranks.data());
    e.ballotCount += weight;
  }
  return e;
}

void runEngine(benchmark::State& state, const Election& election, const std::vector<EngineRun>& runs) {
  Engine engine;
  createEngineStorage(engine, election, election.seatCount);
  for (auto _ : state) {
    for (const EngineRun& run : runs) {
      projectBallots(engine, election, run.set, run.position);
      benchmark::DoNotOptimize(engine.strengthResult);
    }
  }
  const double runCount = static_cast<double>(state.iterations()) * static_cast<double>(runs.size());
  state.counters["runs/s"] = benchmark::Counter(runCount, benchmark::Counter::kIsRate);
  state.counters["refined"] = engine.refinedRunCount / runCount;
  state.counters["steps/refined"] =
      engine.refinedRunCount == 0 ? 0.0 : static_cast<double>(engine.totalRefineSteps) / engine.refinedRunCount;
  state.counters["types"] = election.ballotTypeCount;
}

void generated(benchmark::State& state) {
  static std::map<int64_t, Election> elections;
  const int64_t types = state.range(0);
  if (!elections.count(types)) elections[types] = generatedElection(static_cast<uint32_t>(types));
  const Election& election = elections[types];
  static const std::vector<EngineRun> runs = runsOverSets(12, 4, 495);
  runEngine(state, election, runs);
}

void meath(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::path(SOURCE_DIR) / "tests" / "data" / "elections" / "ireland-2002-meath.txt";
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("missing tests/data/elections/ireland-2002-meath.txt");
    return;
  }
  static Election election;
  if (election.ballotTypeCount == 0) {
    readElectionFile(file.string(), election);
  }
  const std::vector<EngineRun> runs = runsOverSets(election.candidateCount, election.seatCount + 1, 200);
  runEngine(state, election, runs);
}

BENCHMARK(generated)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(meath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
