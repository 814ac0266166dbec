// The gathered projection, which counts a set's patterns once for all its
// positions, promises the base list of one projection per run, and so the
// same run: on random elections, for every set of up to maxSharedSetSize
// members and every position, both paths leave the same base list, the same
// working list and the same strength, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/stages.h"
#include "panelpick/pick_run.h"
#include "random_election.h"

namespace {

// One entry of the base list (its count as the weight) or of the working list.
struct ListEntry {
  std::vector<int> bytes;
  double weight;
  uint32_t ties;
  uint8_t beaten;
  bool operator==(const ListEntry& other) const {
    return bytes == other.bytes && std::bit_cast<uint64_t>(weight) == std::bit_cast<uint64_t>(other.weight) &&
           ties == other.ties && beaten == other.beaten;
  }
};

std::ostream& operator<<(std::ostream& out, const ListEntry& e) {
  out << "[";
  for (int b : e.bytes) out << " " << b;
  return out << " ] " << std::setprecision(17) << e.weight << " ties " << e.ties << (e.beaten ? " beaten" : "");
}

std::vector<ListEntry> baseList(const Engine& engine) {
  std::vector<ListEntry> list;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    const int8_t* row = engine.basePattern(b);
    const double count = static_cast<double>(engine.basePatternCounts[b]);
    list.push_back({std::vector<int>(row, row + engine.memberCount), count, 0, 0});
  }
  return list;
}

// The working list as the run left it, made whole where it was seeded by masks alone.
std::vector<ListEntry> workingList(Engine& engine) {
  finishWorkingList(engine);
  std::vector<ListEntry> list;
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const int8_t* row = engine.pattern(i);
    list.push_back({std::vector<int>(row, row + engine.memberCount), engine.patternWeights[i], engine.patternTies[i],
                    engine.patternBeaten[i]});
  }
  return list;
}

// Every set of up to maxSharedSetSize of the election's candidates, in
// lexicographic order as panelpick lists them, so that consecutive sets
// mostly share all but the last member: both paths at every position. Counts
// the runs, and adds the refined ones of the single path.
void expectSameRuns(const Election& election, const char* name, uint32_t& runs, uint32_t& refinedRuns) {
  const uint32_t largest = std::min(election.candidateCount, maxSharedSetSize);
  Engine single, gathered;
  createEngineStorage(single, election, largest - 1);
  createEngineStorage(gathered, election, largest - 1);
  for (uint32_t size = 2; size <= largest; ++size) {
    std::vector<uint32_t> set(size);
    for (uint32_t i = 0; i < size; ++i) set[i] = i;
    do {
      gatherSetBallots(gathered, election, set);
      for (uint32_t position = 0; position < size; ++position) {
        testing::Message where;
        where << name << " of " << election.candidateCount << " candidates, set";
        for (uint32_t member : set) where << " " << member;
        SCOPED_TRACE(where << ", position " << position);
        projectBallots(single, election, set, position);
        projectGatheredBallots(gathered, election, set, position);
        ASSERT_EQ(engineInconsistency(gathered), "");
        ASSERT_EQ(baseList(gathered), baseList(single));
        ASSERT_EQ(workingList(gathered), workingList(single));
        ASSERT_EQ(std::bit_cast<uint64_t>(gathered.strengthResult), std::bit_cast<uint64_t>(single.strengthResult));
        ASSERT_EQ(gathered.totalRefineSteps, single.totalRefineSteps);
        ++runs;
      }
    } while (advanceSet(set.data(), size, election.candidateCount));
  }
  refinedRuns += single.refinedRunCount;
}

TEST(GatheredProjection, GivesTheRunOfOneProjectionPerRun) {
  std::mt19937 random(1313);
  uint32_t runs = 0, refinedRuns = 0, largestSet = 0;
  for (int e = 0; e < 40; ++e) {
    std::vector<uint32_t> ballots;
    const Election election = randomElection(random, ballots, 3, maxSharedSetSize + 1);
    const std::string name = "election " + std::to_string(e);
    expectSameRuns(election, name.c_str(), runs, refinedRuns);
    if (HasFatalFailure()) return;
    largestSet = std::max(largestSet, std::min(election.candidateCount, maxSharedSetSize));
  }
  // Sets of every size the gathered path takes, and runs that refine.
  EXPECT_EQ(largestSet, maxSharedSetSize);
  EXPECT_GT(refinedRuns, runs / 20) << refinedRuns << " of " << runs << " runs refined";
}

// A ballot of every rank row over ranks 1 .. c, and so of every order of the
// candidates with ties: each set's keys all taken, every code of every
// position found, and more classes than codes.
TEST(GatheredProjection, GivesTheSameRunsWhenEveryOrderIsCast) {
  for (uint32_t c : {3u, 4u, 5u}) {
    // The rows counted in base c, digit i the rank of candidate i.
    std::vector<uint32_t> ballots, row(c, 1);
    for (uint32_t i = 0; i < c;) {
      ballots.insert(ballots.end(), row.begin(), row.end());
      for (i = 0; i < c && row[i] == c; ++i) row[i] = 1;
      if (i < c) ++row[i];
    }
    uint32_t runs = 0, refinedRuns = 0;
    expectSameRuns(electionOfBallots(c, ballots), "every order", runs, refinedRuns);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
