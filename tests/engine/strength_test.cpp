// Whole engine runs and the two solvers on small cases whose strength is
// known by hand.
#include <gtest/gtest.h>

#include "engine/stages.h"
#include "engine_fixture.h"

namespace {

constexpr uint32_t u = unranked;

struct EngineRun {
  Election election;
  Engine engine;
  std::vector<uint32_t> set;
  EngineRun(uint32_t k, const std::vector<BallotCase>& types) {
    election = electionOfTypes(k + 1, types);
    createEngineStorage(engine, election, k);
    for (uint32_t i = 0; i <= k; ++i) set.push_back(i);
  }
  double strengthAgainstLast() {
    projectBallots(engine, election, set, static_cast<uint32_t>(set.size() - 1));
    return engine.strengthResult;
  }
};

struct StrengthCase {
  const char* what;
  uint32_t k;
  std::vector<BallotCase> types;
  double strength, tolerance;
  uint32_t refinedRuns;
};

TEST(Strength, CasesKnownByHand) {
  const StrengthCase cases[] = {
      {"plain share, reached by the loading", 2, {{{1, 2, 3}, 3}, {{2, 1, 3}, 3}, {{3, 3, 1}, 2}}, 3.0, 0, 0},
      {"plain share, reached by a path", 2, {{{1, 3, 2}, 2}, {{1, 1, 2}, 2}}, 2.0, 0, 0},
      {"one member with few supporters", 2, {{{1, 1, 2}, 2}, {{1, 3, 2}, 6}, {{3, 1, 2}, 1}}, 3.0, 1e-9, 1},
      {"a member nobody ranks above or with the distinguished", 2, {{{1, 3, 2}, 5}, {{3, 3, 1}, 1}}, 0.0, 0, 1},
      {"the distinguished above everyone", 3, {{{2, 2, 2, 1}, 4}, {{u, u, u, 1}, 1}}, 0.0, 0, 1},
      {"ties the completion settles: half the tied ballots go to member 1", 2,
       {{{1, 2, 2}, 4}, {{2, 1, 2}, 1}, {{3, 2, 1}, 1}}, 2.5, 1e-8, 1},
  };
  for (const StrengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    EngineRun run(c.k, c.types);
    const double strength = run.strengthAgainstLast();
    if (c.tolerance == 0) {
      EXPECT_EQ(strength, c.strength);
    } else {
      EXPECT_NEAR(strength, c.strength, c.tolerance);
    }
    EXPECT_EQ(run.engine.refinedRunCount, c.refinedRuns);
  }
}

TEST(Strength, PlainShareLeavesTheLoopStateAlone) {
  EngineRun run(2, {{{1, 2, 3}, 3}, {{2, 1, 3}, 3}});
  run.engine.supportUpperBound = 42;
  run.engine.completionBudget = 7;
  EXPECT_EQ(run.strengthAgainstLast(), 3.0);
  EXPECT_EQ(run.engine.supportUpperBound, 42);
  EXPECT_EQ(run.engine.completionBudget, 7u);
  EXPECT_EQ(run.engine.totalRefineSteps, 0u);
}

TEST(Strength, FirstBudgetFollowsEarlierRuns) {
  // A run that enters the loop with nothing to complete takes exactly one step.
  const std::vector<BallotCase> types = {{{1, 3, 2}, 5}, {{3, 3, 1}, 1}};
  EngineRun fresh(2, types);
  fresh.strengthAgainstLast();
  EXPECT_EQ(fresh.engine.completionBudget, 10u + 1);

  EngineRun later(2, types);
  later.engine.totalRefineSteps = 100;
  later.engine.refinedRunCount = 1;  // 100 x 0.35355 / 2 = 17.68
  later.strengthAgainstLast();
  EXPECT_EQ(later.engine.completionBudget, 17u + 1);
  EXPECT_EQ(later.engine.refinedRunCount, 2u);
  EXPECT_EQ(later.engine.totalRefineSteps, 101u);
}

// Solvers called directly on a projected and completed list, in the loop as
// computeStrength enters it.
struct Solver : EngineRun {
  using EngineRun::EngineRun;
  void prepare() {
    projectPatterns(engine, election, set, static_cast<uint32_t>(set.size() - 1));
    completePatterns(engine);
    startRefinement(engine, firstRefinementBudget(0, 1));
  }
};

TEST(Bounds, AMemberSupportedOnlyByTiesKeepsTheLoopGoing) {
  // Member 1 is never preferred to the distinguished candidate, only tied with it.
  Solver s(2, {{{1, 2, 2}, 6}, {{1, 3, 2}, 2}});
  s.prepare();
  solveBounds(s.engine);
  EXPECT_FALSE(s.engine.engineDone);
  EXPECT_EQ(s.engine.supportUpperBound, 8.0);
}

TEST(Bounds, AMemberRankedBelowByEveryoneGivesZeroAtOnce) {
  Solver s(2, {{{1, 3, 2}, 6}, {{2, 2, 2}, 2}});
  s.prepare();
  s.engine.supportUpperBound = 7;
  solveBounds(s.engine);
  EXPECT_TRUE(s.engine.engineDone);
  EXPECT_EQ(s.engine.strengthResult, 0.0);
  EXPECT_EQ(s.engine.supportUpperBound, 7.0);
}

TEST(Bounds, TiesThatDoNotMatterMeetAtTheMidpoint) {
  // Both networks level at 3, held by member 1: the tie only concerns member
  // 0, which has more support than it can use.
  Solver s(2, {{{2, 1, 2}, 2}, {{1, 3, 2}, 6}, {{3, 1, 2}, 1}});
  s.prepare();
  solveBounds(s.engine);
  EXPECT_TRUE(s.engine.engineDone);
  EXPECT_NEAR(s.engine.strengthResult, 3.0, 2.5e-9);
  EXPECT_LE(s.engine.supportUpperBound, 9.0);
}

TEST(FinalSolver, LevelsToTheWeakestMember) {
  Solver s(2, {{{1, 1, 2}, 2}, {{1, 3, 2}, 6}, {{3, 1, 2}, 1}});
  s.prepare();
  solveFinal(s.engine);
  EXPECT_NEAR(s.engine.strengthResult, 3.0, 1e-9);
  EXPECT_TRUE(s.engine.engineDone);  // with no ties left, the loop ends here
}

TEST(FinalSolver, SupportUpperBoundCapsTheFirstShare) {
  Solver s(2, {{{1, 2, 3}, 3}, {{2, 1, 3}, 3}});
  s.prepare();
  s.engine.supportUpperBound = 5;
  solveFinal(s.engine);
  EXPECT_NEAR(s.engine.strengthResult, 2.5, 2.5e-10);
}

}  // namespace

namespace {

// Tens of millions of ballots: past about 2^22 the levelling tolerances fall
// below one unit in the last place, and levelling once never ended here.
TEST(Strength, LevellingEndsAtLargeMagnitudes) {
  const std::vector<BallotCase> types = {
      {{3, 2, 3, 1}, 1591248}, {{2, 2, u, 1}, 2200242}, {{1, 3, 1, 2}, 6026652}, {{2, 3, 1, 1}, 9957303},
      {{3, u, u, 3}, 1817223}, {{1, 1, 2, 1}, 6262088}, {{u, 2, 3, 1}, 9396446},
  };
  Election election = electionOfTypes(4, types);
  Engine engine;
  createEngineStorage(engine, election, 2);
  const std::vector<uint32_t> set = {0, 1, 2};
  projectBallots(engine, election, set, 0);
  const double strength = engine.strengthResult;
  EXPECT_GT(strength, 0.0);
  EXPECT_LE(strength, election.ballotCount / 2.0);
  EXPECT_GT(engine.refinedRunCount, 0u);
  projectBallots(engine, election, set, 0);
  EXPECT_EQ(engine.strengthResult, strength);
}

}  // namespace
