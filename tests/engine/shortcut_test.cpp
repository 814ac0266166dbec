// Each shortcut the engine takes against the rule it shortens: the same runs
// with the shortcut and without it must leave the same bits, on random
// elections whose ties and repeated ballots keep completion, refinement and
// the level steps busy.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/stages.h"
#include "random_election.h"
#include "run_bits.h"

namespace {

struct Shortcut {
  const char* name;
  std::function<void(Engine&)> plainRule;  // turns the shortcut off
  std::function<RunBits(Engine&)> bits = runBits;  // what the run left, as the plain rule leaves it
};

// A run that ended on the mask list leaves the completed list there, as masks.
RunBits completedListBits(Engine& engine) {
  if (!engine.maskListCarried) return runBits(engine);
  RunBits bits{std::bit_cast<uint64_t>(engine.strengthResult), engine.maskListCount, engine.refinedRunCount,
               engine.totalRefineSteps, {}, {}};
  for (uint32_t i = 0; i < engine.maskListCount; ++i) {
    for (uint32_t p = 0; p < engine.memberCount; ++p) {
      const uint64_t bit = uint64_t{1} << p;
      bits.rows.push_back(engine.maskListPreferred[i] & bit ? -1 : engine.maskListTied[i] & bit ? 0 : 1);
    }
    bits.weights.push_back(std::bit_cast<uint64_t>(engine.maskListWeights[i]));
  }
  return bits;
}

// Ballots from a small pool of rankings with ties, so that most sets
// refine: `candidates` candidates, `ballots` ballots.
Election pooledElection(std::mt19937& random, uint32_t candidates, uint32_t ballots) {
  std::vector<uint32_t> pool;
  const uint32_t pooled = 4 + random() % 12;
  for (uint32_t r = 0; r < pooled; ++r) {
    const uint32_t rankRange = 1 + random() % candidates;
    for (uint32_t i = 0; i < candidates; ++i) pool.push_back(random() % 5 == 0 ? unranked : 1 + random() % rankRange);
  }
  std::vector<uint32_t> ranks;
  for (uint32_t b = 0; b < ballots; ++b) {
    const uint32_t r = random() % pooled;
    ranks.insert(ranks.end(), pool.begin() + r * candidates, pool.begin() + (r + 1) * candidates);
  }
  return electionOfBallots(candidates, ranks);
}

void expectSameRuns(const Shortcut& shortcut, uint32_t seed) {
  std::mt19937 random(seed);
  uint32_t refined = 0;
  for (int e = 0; e < 60; ++e) {
    std::vector<uint32_t> ranks;
    const Election election =
        e % 2 == 0 ? randomElection(random, ranks, 3, 9) : pooledElection(random, 6 + random() % 9, 20 + random() % 400);
    Engine taken, plain;
    createEngineStorage(taken, election, election.candidateCount);
    createEngineStorage(plain, election, election.candidateCount);
    shortcut.plainRule(plain);
    for (int s = 0; s < 12; ++s) {
      const std::vector<uint32_t> set = randomSet(random, election.candidateCount);
      // Every other set as panelpick runs it: one pass over the types for all its members.
      const bool gathered = s % 2 == 1;
      if (gathered) {
        gatherSetBallots(taken, election, set);
        gatherSetBallots(plain, election, set);
      }
      for (uint32_t position = 0; position < set.size(); ++position) {
        SCOPED_TRACE(testing::Message() << shortcut.name << ": election " << e << ", set " << s << ", position "
                                        << position << (gathered ? ", gathered" : ""));
        if (gathered) {
          projectGatheredBallots(taken, election, set, position);
          projectGatheredBallots(plain, election, set, position);
        } else {
          projectBallots(taken, election, set, position);
          projectBallots(plain, election, set, position);
        }
        ASSERT_EQ(engineInconsistency(taken), "");
        ASSERT_EQ(shortcut.bits(taken), runBits(plain));
      }
    }
    refined += taken.refinedRunCount;
  }
  EXPECT_GT(refined, 200u) << "the cases must reach the refine-and-solve loop";
}

TEST(Shortcuts, GiveTheRunsOfTheRulesTheyShorten) {
  const Shortcut shortcuts[] = {
      {"searching only where the sink can be reached", [](Engine& e) { e.reachabilityFirst = false; }},
      {"groups found by their masks in a direct table", [](Engine& e) { e.directGroups = false; }},
      {"the plain share on the mask list", [](Engine& e) { e.maskListFirst = false; }, completedListBits},
      {"the working list seeded by masks alone", [](Engine& e) { e.seedsByMasks = false; }},
  };
  uint32_t seed = 2300;
  for (const Shortcut& shortcut : shortcuts) expectSameRuns(shortcut, seed++);
}

}  // namespace
