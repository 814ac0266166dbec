// Projection, proportional completion and the refinement step, checked on
// the whole working list afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/stages.h"
#include "engine_fixture.h"
#include "random_election.h"

namespace {

constexpr uint32_t u = unranked;
const std::vector<uint32_t> threeMembers = {0, 1, 2};  // candidate 2 distinguished at position 2

struct Projected {
  Election election;
  Engine engine;
};

void project(Projected& p, uint32_t candidates, const std::vector<BallotCase>& types,
             const std::vector<uint32_t>& setList, uint32_t position) {
  p.election = electionOfTypes(candidates, types);
  // A row holds one sign per member other than the distinguished one, so three members need room
  // for two.
  createEngineStorage(p.engine, p.election, static_cast<uint32_t>(setList.size() - 1));
  projectPatterns(p.engine, p.election, setList, position);
}

TEST(Projection, PatternsMergeInOrderOfFirstAppearance) {
  Projected p;
  // Members 0 and 1 against candidate 2.
  project(p, 3, {{{1, 1, 1}, 1}, {{3, 1, 2}, 3}, {{u, u, u}, 3}, {{2, 1, 1}, 2}, {{1, u, 2}, 1}}, threeMembers, 2);
  // Five types give four rows: three equal ranks and three unranked candidates both read as ties,
  // so their weights 1 and 3 merge into one entry of 4.
  EXPECT_EQ(p.engine.basePatternCount, 4u);
  // Each expected entry is a row, its weight and its number of ties. -1 means the member is ranked
  // ahead of the distinguished candidate, +1 behind it, so ranks 3, 1, 2 read (1, -1).
  expectWorkingList(p.engine, {{{0, 0}, 4, 2}, {{1, -1}, 3, 0}, {{1, 0}, 2, 1}, {{-1, 1}, 1, 0}});
  // A pattern counts as beaten once its row holds a -1: (1, -1) and (-1, 1) do, (0, 0) and (1, 0)
  // do not.
  EXPECT_EQ(std::vector<uint8_t>(p.engine.patternBeaten.begin(), p.engine.patternBeaten.begin() + 4),
            (std::vector<uint8_t>{0, 1, 0, 1}));
}

TEST(Projection, DistinguishedPositionPicksTheOtherMembers) {
  Projected p;
  project(p, 3, {{{1, 2, 3}, 1}}, threeMembers, 0);
  expectWorkingList(p.engine, {{{1, 1}, 1, 0}});
  projectPatterns(p.engine, p.election, threeMembers, 1);
  expectWorkingList(p.engine, {{{-1, 1}, 1, 0}});
  projectPatterns(p.engine, p.election, threeMembers, 2);
  expectWorkingList(p.engine, {{{-1, -1}, 1, 0}});
}

// The base list as its definition gives it: each type's row of signs
// against the distinguished candidate, equal rows merged in order of first
// appearance.
struct BaseEntry {
  std::vector<int> row;
  uint32_t count;
  bool operator==(const BaseEntry&) const = default;
};

std::vector<BaseEntry> expectedBaseList(const Election& e, const std::vector<uint32_t>& set, uint32_t position) {
  std::vector<BaseEntry> list;
  std::map<std::vector<int>, size_t> index;
  for (uint32_t t = 0; t < e.ballotTypeCount; ++t) {
    const uint32_t* ranks = e.ballotType(t);
    std::vector<int> row;
    for (uint32_t i = 0; i < set.size(); ++i) {
      // The inner comparison yields 0 or 1, so a tie gives 0. Two unranked candidates compare
      // equal and tie without a case of their own.
      if (i != position) row.push_back(ranks[set[i]] < ranks[set[position]] ? -1 : ranks[set[i]] > ranks[set[position]]);
    }
    const auto [at, added] = index.emplace(row, list.size());
    if (added) list.push_back({row, 0});
    list[at->second].count += e.ballotTypeWeights[t];
  }
  return list;
}

std::vector<BaseEntry> baseList(const Engine& engine) {
  std::vector<BaseEntry> list;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    const int8_t* row = engine.basePattern(b);
    list.push_back({std::vector<int>(row, row + engine.memberCount), engine.basePatternCounts[b]});
  }
  return list;
}

// Sets of every size from 2 to 24 members, so that codes are counted in a
// table, found by hash and, past 20 members, rows merged; ranks beyond a
// byte and candidates beyond 256 take the wider ways of holding ranks.
struct ProjectionCase {
  uint32_t candidates, ballots, rankRange, firstRank;
};
const ProjectionCase projectionCases[] = {
    {12, 400, 6, 1}, {26, 300, 26, 1}, {26, 200, 4, 254}, {9, 300, 9, 100000}, {300, 80, 40, 1},
};

TEST(Projection, EveryWayOfCountingGivesTheBaseListOfTheDefinition) {
  std::mt19937 random(2718);
  for (const ProjectionCase& c : projectionCases) {
    std::vector<uint32_t> ballots;
    for (uint32_t b = 0; b < c.ballots; ++b) {
      for (uint32_t i = 0; i < c.candidates; ++i) {
        // About one rank in five is left out; the rest run from firstRank to firstRank + rankRange
        // - 1, so 254 with range 4 gives 254 to 257, across the edge of a byte.
        ballots.push_back(random() % 5 == 0 ? unranked : c.firstRank + random() % c.rankRange);
      }
    }
    const Election e = electionOfBallots(c.candidates, ballots);
    const uint32_t largest = std::min(c.candidates, 24u);
    Engine engine;
    // Storage is made once for the largest set, so the later projections also check that nothing
    // left by an earlier one shows through.
    createEngineStorage(engine, e, largest - 1);
    for (uint32_t size = 2; size <= largest; ++size) {
      for (int draw = 0; draw < 3; ++draw) {
        std::vector<uint32_t> set(c.candidates);
        for (uint32_t i = 0; i < c.candidates; ++i) set[i] = i;
        // A partial shuffle: the first `size` places end up with distinct candidates in random
        // order, and resize drops the rest.
        for (uint32_t i = 0; i < size; ++i) std::swap(set[i], set[i + random() % (c.candidates - i)]);
        set.resize(size);
        const uint32_t position = random() % size;
        SCOPED_TRACE(testing::Message() << c.candidates << " candidates, ranks from " << c.firstRank << ", " << size
                                        << " members, position " << position);
        projectPatterns(engine, e, set, position);
        ASSERT_EQ(baseList(engine), expectedBaseList(e, set, position));
        ASSERT_EQ(engineInconsistency(engine), "");
      }
    }
  }
}

TEST(Completion, WorkedExampleOfTwoTies) {
  Projected p;
  project(p, 3, {{{1, 1, 1}, 4}, {{3, 1, 2}, 3}, {{2, 1, 1}, 2}, {{1, 1, 2}, 1}}, threeMembers, 2);
  completePatterns(p.engine);
  // Member 1 is ahead in both rows that decide it, so the 2 voters of (1, 0) go to (1, -1), making
  // it 5 against 1 for (-1, -1). The 4 all-tied voters split 5 to 1: 5 + 10/3 = 25/3 and 1 + 2/3 =
  // 5/3.
  expectWorkingList(p.engine, {{{-1, -1}, 5.0 / 3, 0}, {{1, -1}, 25.0 / 3, 0}});
}

TEST(Completion, AllTiedFallsBackToEachMemberAloneAndTheDistinguishedFirst) {
  Projected p;
  project(p, 4, {{{u, u, u, u}, 8}}, {0, 1, 2, 3}, 3);
  completePatterns(p.engine);
  // No row decides anything, so the 8 voters split evenly over four rows, 2 each. The ties that
  // remain stand in rows with a -1, which this stage leaves alone.
  expectWorkingList(p.engine,
                    {{{-1, 0, 0}, 2, 2}, {{0, -1, 0}, 2, 2}, {{0, 0, -1}, 2, 2}, {{1, 1, 1}, 2, 0}});
}

TEST(Completion, LeavesAListWithoutUnbeatenTiesAsItIs) {
  Projected p;
  project(p, 3, {{{1, 2, 2}, 2}, {{2, 2, 1}, 1}, {{3, 1, 2}, 1}}, threeMembers, 2);
  completePatterns(p.engine);
  // The one tie is in a row that holds a -1, so it is left for the refinement.
  expectWorkingList(p.engine, {{{-1, 0}, 2, 1}, {{1, 1}, 1, 0}, {{1, -1}, 1, 0}});
}

TEST(Refinement, WorkedExampleOfABeatenTie) {
  Projected p;
  project(p, 3, {{{1, 2, 2}, 2}, {{2, 2, 1}, 1}, {{3, 1, 2}, 1}, {{1, 3, 2}, 1}}, threeMembers, 2);
  completePatterns(p.engine);
  startRefinement(p.engine, 10);
  refineCompletion(p.engine);
  // Rows deciding member 1 hold +1 with weight 2 and -1 with weight 1, so the 2 voters of (-1, 0)
  // split 4/3 to 2/3; the first part joins the 1 already at (-1, 1).
  expectWorkingList(p.engine, {{{-1, 1}, 7.0 / 3, 0}, {{1, 1}, 1, 0}, {{1, -1}, 1, 0}, {{-1, -1}, 2.0 / 3, 0}});
  EXPECT_TRUE(p.engine.completionFinished);
  // One step completes the tie, a second finds nothing left and ends the refinement.
  EXPECT_EQ(p.engine.totalRefineSteps, 2u);
  EXPECT_EQ(p.engine.completionBudget, 12u);
}

TEST(Refinement, TwoBeatenPatternsWithTheSameTiesFormOneCohort) {
  Projected p;
  // Member 2 is tied on the first two types, decided (+1 then -1) on the others.
  project(p, 4, {{{1, 3, 2, 2}, 3}, {{3, 1, 2, 2}, 1}, {{2, 2, 3, 1}, 1}, {{2, 2, 1, 3}, 1}}, {0, 1, 2, 3}, 3);
  completePatterns(p.engine);
  startRefinement(p.engine, 1);
  refineCompletion(p.engine);
  // Both tied patterns are completed in one step, each by the rows [+1] 1 and [-1] 1.
  expectWorkingList(p.engine, {{{1, 1, 1}, 1, 0}, {{-1, -1, -1}, 1, 0}, {{-1, 1, 1}, 1.5, 0}, {{-1, 1, -1}, 1.5, 0},
                               {{1, -1, 1}, 0.5, 0}, {{1, -1, -1}, 0.5, 0}});
  // The budget's single step went into the completion, so none was left to find the list done.
  EXPECT_FALSE(p.engine.completionFinished);
  EXPECT_EQ(p.engine.totalRefineSteps, 1u);
}

TEST(Refinement, BudgetLimitsAndEmptySteps) {
  Projected p;
  project(p, 3, {{{1, 2, 2}, 2}, {{2, 2, 1}, 1}}, threeMembers, 2);
  startRefinement(p.engine, 0);
  refineCompletion(p.engine);  // a zero budget does nothing
  EXPECT_FALSE(p.engine.completionFinished);
  EXPECT_EQ(p.engine.totalRefineSteps, 0u);

  project(p, 3, {{{1, 3, 2}, 2}, {{2, 2, 1}, 1}}, threeMembers, 2);
  startRefinement(p.engine, 10);
  refineCompletion(p.engine);  // nothing to complete: one step, counted
  EXPECT_TRUE(p.engine.completionFinished);
  EXPECT_EQ(p.engine.totalRefineSteps, 1u);
}

TEST(Refinement, OneMemberStepsUseTheBudgetWithoutChangingTheList) {
  Projected p;
  project(p, 2, {{{1, 2}, 2}, {{2, 1}, 1}}, {0, 1}, 1);
  startRefinement(p.engine, 10);
  refineCompletion(p.engine);
  // With two signs in a row, a list without ties finishes after one step; with a single sign all
  // 10 steps are spent and the flag stays unset.
  EXPECT_FALSE(p.engine.completionFinished);
  EXPECT_EQ(p.engine.totalRefineSteps, 10u);
  expectWorkingList(p.engine, {{{-1}, 2, 0}, {{1}, 1, 0}});
}

}  // namespace
