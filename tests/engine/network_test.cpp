// Support networks and the augmenting-path routine on small hand-built cases.
#include <gtest/gtest.h>

#include "engine/stages.h"
#include "engine_fixture.h"

namespace {

constexpr uint32_t u = unranked;

// An engine whose working list holds `types` projected onto candidates
// 0 .. K-1 against candidate K.
struct Network {
  Election election;
  Engine engine;
  Network(uint32_t k, const std::vector<BallotCase>& types) {
    election = electionOfTypes(k + 1, types);
    createEngineStorage(engine, election, k);
    std::vector<uint32_t> set(k + 1);
    for (uint32_t i = 0; i <= k; ++i) set[i] = i;
    projectPatterns(engine, election, set, k);
  }
  SupportArc& arc(uint32_t a) { return engine.primary.supportArcs[a]; }
};

TEST(SupportNetwork, GroupsMergeEqualSupportSetsAndTheTopGroupHasNoNode) {
  // Patterns [+1 +1 +1], [-1 0 +1], [-1 +1 +1], [0 -1 -1]: the first supports nobody.
  Network n(3, {{{2, 2, 2, 1}, 4}, {{1, 2, 3, 2}, 2}, {{1, 3, 3, 2}, 3}, {{1, 1, 1, 1}, 0}, {{2, 1, 1, 2}, 1}});
  groupPatterns(n.engine, n.engine.primary, SupportRule::preferred);
  const SupportWorkspace& w = n.engine.primary;
  EXPECT_EQ(w.groupCount, 3u);
  EXPECT_EQ(w.topGroup, 0u);
  EXPECT_EQ(w.groupWeights[1], 5.0);  // {member 0}: 2 + 3, and the all-tied type of weight 0
  EXPECT_EQ(w.groupWeights[2], 1.0);
  EXPECT_EQ(w.availableSupport, 10.0 - 4.0);
  EXPECT_EQ(w.arcCount, 3u + 2 + 3);
  EXPECT_TRUE(allMembersCovered(n.engine));
}

TEST(SupportNetwork, TiesSupportInTheUpperNetwork) {
  Network n(2, {{{1, 2, 2}, 1}, {{2, 2, 1}, 1}});
  groupPatterns(n.engine, n.engine.primary, SupportRule::preferred);
  EXPECT_FALSE(allMembersCovered(n.engine));
  groupPatterns(n.engine, n.engine.primary, SupportRule::notBelow);
  EXPECT_TRUE(allMembersCovered(n.engine));
  EXPECT_EQ(n.engine.primary.groupEntries[0].arcCount, 3u);
}

TEST(SupportNetwork, LoadsSmallestGroupsFirstIntoTheLeastLoadedMembers) {
  // Groups 0, 1 and 2 support three, one and two members: loaded as 1, 2, 0.
  Network n(3, {{{1, 1, 1, 2}, 3}, {{1, 3, 3, 2}, 2}, {{3, 1, 1, 2}, 2}});
  groupPatterns(n.engine, n.engine.primary, SupportRule::preferred);
  const double total = loadNetwork(n.engine, n.engine.primary, 7.0 / 3);
  const SupportWorkspace& w = n.engine.primary;
  EXPECT_EQ(std::vector<uint32_t>(w.groupOrder.begin(), w.groupOrder.begin() + 3), (std::vector<uint32_t>{1, 2, 0}));
  // Nodes: groups 0-2, source 3, members 4-6, sink 7.
  struct ArcValues {
    uint32_t tail, head;
    double flow, capacity;
  };
  const ArcValues expected[] = {
      {1, 4, 2, 2},                      // group 1 to member 0
      {3, 1, 2, 2},                      // its source arc
      {2, 5, 2, 2}, {2, 6, 0, 2},        // group 2 fills member 1, member 2 stays empty
      {3, 2, 2, 2},
      {0, 6, 7.0 / 3, 3}, {0, 4, 1.0 / 3, 3}, {0, 5, 1.0 / 3, 3},  // group 0: least loaded first
      {3, 0, 3, 3},
      {4, 7, 7.0 / 3, 7.0 / 3}, {5, 7, 7.0 / 3, 7.0 / 3}, {6, 7, 7.0 / 3, 7.0 / 3},
  };
  ASSERT_EQ(w.arcCount, std::size(expected));
  for (uint32_t a = 0; a < w.arcCount; ++a) {
    SCOPED_TRACE(testing::Message() << "arc " << a);
    EXPECT_EQ(n.arc(a).tail, expected[a].tail);
    EXPECT_EQ(n.arc(a).head, expected[a].head);
    EXPECT_NEAR(n.arc(a).flow, expected[a].flow, 1e-15);
    EXPECT_EQ(n.arc(a).capacity, expected[a].capacity);
  }
  EXPECT_NEAR(total, 7.0, 1e-14);
}

TEST(SupportNetwork, AMemberAtItsCapTakesNothingMore) {
  // Group {member 0} fills member 0 to the cap 1; group {members 0, 1} fills
  // member 1 and then finds member 0 full.
  Network n(2, {{{1, 3, 2}, 1}, {{1, 1, 2}, 3}});
  groupPatterns(n.engine, n.engine.primary, SupportRule::preferred);
  loadNetwork(n.engine, n.engine.primary, 1.0);
  // Arcs: group 0 to member 0, source; group 1 to member 1, to member 0, source; sinks.
  EXPECT_EQ(n.arc(2).head, 4u);
  EXPECT_EQ(n.arc(2).flow, 1.0);
  EXPECT_EQ(n.arc(3).head, 3u);
  EXPECT_EQ(n.arc(3).flow, 0.0);
  EXPECT_EQ(n.arc(4).flow, 1.0);  // two of its three ballots find no member below the cap
}

TEST(AugmentingPath, MovesFlowAroundAFullMember) {
  // Nodes: g1 = group 0 supports a and b, g2 = group 1 only a; source 2, a 3, b 4, sink 5.
  Network n(2, {{{1, 1, 2}, 1}, {{1, 3, 2}, 1}});
  SupportWorkspace& w = n.engine.primary;
  groupPatterns(n.engine, w, SupportRule::preferred);
  loadNetwork(n.engine, w, 1.0);
  // Order g2, g1. Arcs: 0 g2-a, 1 source-g2, 2 and 3 g1's arcs, 4 source-g1, 5 a-sink, 6 b-sink.
  // Set by hand: g1 has put all its weight on a, which is at the cap; g2 has room.
  uint32_t g1ToA = n.arc(2).head == 3 ? 2 : 3, g1ToB = 5 - g1ToA;
  n.arc(0).flow = 0;
  n.arc(1).flow = 0;
  n.arc(g1ToA).flow = 1;
  n.arc(g1ToB).flow = 0;
  n.arc(4).flow = 1;
  n.arc(5).flow = 1;
  n.arc(6).flow = 0;

  ASSERT_TRUE(findAugmentingPath(n.engine, w));
  EXPECT_EQ(w.nodeLabels[5].arc, 6u);       // sink (node 5) through b's arc
  EXPECT_EQ(w.nodeLabels[4].arc, g1ToB);    // b from g1
  EXPECT_EQ(w.nodeLabels[0].arc, g1ToA);    // g1 against its arc to a
  EXPECT_EQ(w.nodeLabels[0].forward, 0);
  EXPECT_EQ(w.nodeLabels[3].arc, 0u);       // a from g2
  EXPECT_EQ(augmentFlow(n.engine, w), 1.0);
  EXPECT_EQ(n.arc(g1ToA).flow, 0.0);
  EXPECT_EQ(n.arc(g1ToB).flow, 1.0);
  EXPECT_EQ(n.arc(0).flow, 1.0);
  EXPECT_EQ(n.arc(6).flow, 1.0);
  EXPECT_FALSE(findAugmentingPath(n.engine, w));
}

TEST(AugmentingPath, NothingToRaiseWhenNoGroupHasSourceRoom) {
  Network n(2, {{{1, 3, 2}, 2}, {{3, 1, 2}, 1}});
  SupportWorkspace& w = n.engine.primary;
  groupPatterns(n.engine, w, SupportRule::preferred);
  const double total = loadNetwork(n.engine, w, 1.5);
  EXPECT_EQ(total, 2.5);
  EXPECT_EQ(maximizeFlow(n.engine, w, 3 - flowTargetSlack, total), 2.5);
}

TEST(AugmentingPath, PushesSnapToTheBoundsOfAnArc) {
  Network n(1, {{{1, 2}, 1}});
  SupportWorkspace& w = n.engine.primary;
  groupPatterns(n.engine, w, SupportRule::preferred);
  loadNetwork(n.engine, w, 1.0);
  n.arc(0).flow = n.arc(1).flow = n.arc(2).flow = 0.25;
  n.arc(0).capacity = n.arc(1).capacity = 1.0 - 0.5e-15;  // the sink arc ends within a snap of 1
  ASSERT_TRUE(findAugmentingPath(n.engine, w));
  augmentFlow(n.engine, w);
  EXPECT_EQ(n.arc(2).flow, 1.0);
  EXPECT_EQ(n.arc(0).flow, n.arc(0).capacity);
}

TEST(AugmentingPath, LevelStepReloadsAtALowerCap) {
  // Member 1 can get at most 1; a step at the average lowers the others toward it.
  Network n(2, {{{1, 3, 2}, 6}, {{3, 1, 2}, 1}});
  SupportWorkspace& w = n.engine.primary;
  groupPatterns(n.engine, w, SupportRule::preferred);
  const NetworkSummary first = summarizeNetwork(n.engine, w, loadNetwork(n.engine, w, 3.5));
  EXPECT_EQ(first.total, 4.5);
  EXPECT_EQ(first.least, 1.0);
  EXPECT_EQ(first.average, 2.25);
  const NetworkSummary step = levelStep(n.engine, w, first.average, first.total - flowTargetSlack);
  EXPECT_EQ(step.total, 3.25);
  EXPECT_EQ(step.least, 1.0);
  EXPECT_EQ(step.average, 1.625);
}

TEST(AugmentingPath, SummaryOfANetworkAtItsCap) {
  Network n(2, {{{1, 1, 2}, 4}, {{u, u, 1}, 1}});
  SupportWorkspace& w = n.engine.primary;
  groupPatterns(n.engine, w, SupportRule::preferred);
  const NetworkSummary s = summarizeNetwork(n.engine, w, loadNetwork(n.engine, w, 2.0));
  EXPECT_EQ(s.least, 2.0);
  EXPECT_EQ(s.average, 2.0);
}

}  // namespace
