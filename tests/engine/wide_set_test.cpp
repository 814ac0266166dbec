// Sets on each side of the mask width. Up to maskWidth members the engine
// carries patterns and groups as masks beside their rows; the same runs on
// the rows alone must give the same lists and strengths, bit for bit. Past the
// width the rows are the only path, checked against the long way.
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
#include "engine_fixture.h"
#include "random_election.h"
#include "reference_strength.h"
#include "run_bits.h"

namespace {

// `candidates` candidates, a few ballots each leaving about an eighth of
// them unranked and ranking the others from a few rank numbers or from many:
// members tied with each other and with the distinguished one are common, so
// completion and refinement have work.
Election wideElection(std::mt19937& random, uint32_t candidates, uint32_t ballots, std::vector<uint32_t>& ranks) {
  ranks.clear();
  for (uint32_t b = 0; b < ballots; ++b) {
    const uint32_t rankRange = random() % 2 == 0 ? 1 + random() % 6 : candidates;
    for (uint32_t i = 0; i < candidates; ++i) ranks.push_back(random() % 8 == 0 ? unranked : 1 + random() % rankRange);
  }
  return electionOfBallots(candidates, ranks);
}

// `size` distinct candidates in random order.
std::vector<uint32_t> wideSet(std::mt19937& random, uint32_t candidates, uint32_t size) {
  std::vector<uint32_t> all(candidates);
  for (uint32_t i = 0; i < candidates; ++i) all[i] = i;
  for (uint32_t i = 0; i < size; ++i) std::swap(all[i], all[i + random() % (candidates - i)]);
  return std::vector<uint32_t>(all.begin(), all.begin() + size);
}

TEST(MaskWidth, MasksAndByteRowsGiveTheSameRuns) {
  // Set sizes up to one past the width, which is K = maskWidth members
  // besides the distinguished one: the widest the masks take.
  const uint32_t setSizes[] = {2, 3, 5, 8, 9, 21, 40, maskWidth, maskWidth + 1};
  std::mt19937 random(6464);
  uint32_t refined = 0;
  for (int e = 0; e < 12; ++e) {
    std::vector<uint32_t> ranks;
    const Election election = wideElection(random, maskWidth + 1 + random() % 6, 6 + random() % 20, ranks);
    Engine masked, rows;
    createEngineStorage(masked, election, maskWidth);
    createEngineStorage(rows, election, maskWidth);
    rows.maskMembers = 0;
    for (uint32_t size : setSizes) {
      const std::vector<uint32_t> set = wideSet(random, election.candidateCount, size);
      for (uint32_t position : {0u, size / 2, size - 1}) {
        SCOPED_TRACE(testing::Message() << "election " << e << ", set of " << size << ", position " << position);
        projectBallots(masked, election, set, position);
        projectBallots(rows, election, set, position);
        ASSERT_EQ(runBits(masked), runBits(rows));
        ASSERT_EQ(engineInconsistency(masked), "");
        ASSERT_EQ(engineInconsistency(rows), "");
      }
    }
    refined += masked.refinedRunCount;
  }
  EXPECT_GT(refined, 10u) << "the cases must reach the refine-and-solve loop";
}

struct FlowChecks {
  std::string fault;
};

void checkFlow(const Engine& engine, const SupportWorkspace& network, void* context) {
  FlowChecks& checks = *static_cast<FlowChecks*>(context);
  if (checks.fault.empty()) checks.fault = flowFault(engine, network);
}

TEST(MaskWidth, SetsPastTheWidthMatchTheLongWay) {
  constexpr double agreement = 1e-6;
  std::mt19937 random(6565);
  uint32_t refinedRuns = 0;
  for (int e = 0; e < 4; ++e) {
    std::vector<uint32_t> ranks;
    const Election election = wideElection(random, maskWidth + 3 + random() % 4, 3 + random() % 4, ranks);
    Engine engine;
    createEngineStorage(engine, election, election.candidateCount);
    FlowChecks checks;
    engine.flowObserver = checkFlow;
    engine.flowObserverContext = &checks;
    const uint32_t size = maskWidth + 2 + random() % (election.candidateCount - maskWidth - 1);
    const std::vector<uint32_t> set = wideSet(random, election.candidateCount, size);
    for (uint32_t position : {0u, size - 1}) {
      SCOPED_TRACE(testing::Message() << "election " << e << ": " << reference::describe(election, ranks, set, position));
      projectBallots(engine, election, set, position);
      ASSERT_GT(engine.memberCount, maskWidth);
      ASSERT_NEAR(engine.strengthResult, reference::referenceStrength(election, ranks, set, position), agreement);
      ASSERT_EQ(checks.fault, "");
      ASSERT_EQ(engineInconsistency(engine), "");
    }
    refinedRuns += engine.refinedRunCount;
  }
  EXPECT_GT(refinedRuns, 0u) << "the cases must reach the refine-and-solve loop";
}

}  // namespace
