// The engine's strength against one computed the long way on small random
// elections: every tie completed to the end by the proportional rule, then the
// largest level that a plain max-flow gives every member, found by bisection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iomanip>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stages.h"
#include "engine_fixture.h"
#include "input/data_file.h"
#include "random_election.h"
#include "reference_strength.h"

namespace {

using reference::describe;
using reference::referenceStrength;

struct RandomCase {
  Election election;
  std::vector<uint32_t> rawRanks;
  std::vector<std::vector<uint32_t>> sets;
};

RandomCase randomCase(std::mt19937& random) {
  RandomCase c;
  c.election = randomElection(random, c.rawRanks);
  const uint32_t setCount = 1 + random() % 3;
  for (uint32_t s = 0; s < setCount; ++s) c.sets.push_back(randomSet(random, c.election.candidateCount));
  return c;
}

uint32_t longestPattern(const RandomCase& c) {
  size_t longest = 1;
  for (const auto& set : c.sets) longest = std::max(longest, set.size() - 1);
  return static_cast<uint32_t>(longest);
}

// Every flow a run reaches, checked as it arises; the first fault is kept.
struct FlowChecks {
  uint32_t flows = 0;
  std::string fault;
};

void checkFlow(const Engine& engine, const SupportWorkspace& network, void* context) {
  FlowChecks& checks = *static_cast<FlowChecks*>(context);
  ++checks.flows;
  if (checks.fault.empty()) checks.fault = flowFault(engine, network);
}

// Each run's strength against the reference, each of its flows as a flow, and
// the engine consistent after it.
TEST(CrossCheck, StrengthMatchesFullCompletionAndPlainMaxFlow) {
  constexpr double agreement = 1e-6;
  std::mt19937 random(20260503);
  uint32_t runs = 0, refinedRuns = 0, flows = 0;
  for (int e = 0; e < 400; ++e) {
    const RandomCase c = randomCase(random);
    // One engine per election, as a program has: the refinement statistics
    // carry from run to run.
    Engine engine;
    createEngineStorage(engine, c.election, longestPattern(c));
    FlowChecks checks;
    engine.flowObserver = checkFlow;
    engine.flowObserverContext = &checks;
    for (const auto& set : c.sets) {
      for (uint32_t position = 0; position < set.size(); ++position) {
        SCOPED_TRACE(testing::Message() << "election " << e << ": " << describe(c.election, c.rawRanks, set, position));
        projectBallots(engine, c.election, set, position);
        const double expected = referenceStrength(c.election, c.rawRanks, set, position);
        ASSERT_NEAR(engine.strengthResult, expected, agreement);
        ASSERT_EQ(checks.fault, "");
        ASSERT_EQ(engineInconsistency(engine), "");
        ++runs;
      }
    }
    refinedRuns += engine.refinedRunCount;
    flows += checks.flows;
  }
  // The cases must reach the refine-and-solve loop, not only the plain share,
  // and its level steps.
  EXPECT_GT(refinedRuns, runs / 20) << refinedRuns << " of " << runs << " runs refined";
  EXPECT_GT(flows, runs + 2 * refinedRuns) << flows << " flows in " << runs << " runs";
}

struct RunRecord {
  double strength;
  uint32_t refinedRunCount, totalRefineSteps;
  bool operator==(const RunRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunRecord& r) {
  return out << std::setprecision(17) << r.strength << " (refined runs " << r.refinedRunCount << ", steps " << r.totalRefineSteps << ")";
}

RunRecord run(Engine& engine, const RandomCase& c, size_t i) {
  const auto& set = c.sets[i % c.sets.size()];
  projectBallots(engine, c.election, set, static_cast<uint32_t>(i / c.sets.size() % set.size()));
  return {engine.strengthResult, engine.refinedRunCount, engine.totalRefineSteps};
}

// The first generated case whose runs refine, with many sets so the
// statistics have room to diverge.
RandomCase refiningCase(std::mt19937& random) {
  for (;;) {
    RandomCase c = randomCase(random);
    for (int s = 0; s < 6; ++s) c.sets.push_back(randomSet(random, c.election.candidateCount));
    Engine engine;
    createEngineStorage(engine, c.election, longestPattern(c));
    for (size_t i = 0; i < 24; ++i) run(engine, c, i);
    if (engine.refinedRunCount >= 4) return c;
  }
}

TEST(CrossCheck, TwoEnginesInterleavedGiveTheirSeparateResults) {
  constexpr size_t runCount = 60;
  std::mt19937 random(77);
  const RandomCase first = refiningCase(random), second = refiningCase(random);
  ASSERT_NE(first.election.ballotTypes, second.election.ballotTypes);

  std::vector<RunRecord> alone[2];
  for (int which = 0; which < 2; ++which) {
    const RandomCase& c = which == 0 ? first : second;
    Engine engine;
    createEngineStorage(engine, c.election, longestPattern(c));
    for (size_t i = 0; i < runCount; ++i) alone[which].push_back(run(engine, c, i));
  }

  Engine a, b;
  createEngineStorage(a, first.election, longestPattern(first));
  createEngineStorage(b, second.election, longestPattern(second));
  for (size_t i = 0; i < runCount; ++i) {
    SCOPED_TRACE(testing::Message() << "run " << i);
    const RunRecord ra = run(a, first, i);
    const RunRecord rb = run(b, second, i);
    EXPECT_EQ(ra, alone[0][i]);  // bit for bit, statistics included
    EXPECT_EQ(rb, alone[1][i]);
  }
}

}  // namespace
