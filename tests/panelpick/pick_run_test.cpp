// panelpick's tables: set order, winning-set indices, links, elimination and
// the tie-break.
#include <gtest/gtest.h>

#include <random>

#include "input/input_error.h"
#include "panelpick/pick_run.h"

namespace {

std::vector<std::vector<uint32_t>> rows(const std::vector<uint32_t>& flat, uint32_t width) {
  std::vector<std::vector<uint32_t>> result;
  for (size_t i = 0; i < flat.size(); i += width) result.emplace_back(flat.begin() + i, flat.begin() + i + width);
  return result;
}

PickRun runOf(uint32_t candidates, uint32_t seats) {
  PickRun run;
  run.candidateCount = candidates;
  run.seatCount = seats;
  run.winningSetCount = binomial(candidates, seats);
  run.setCount = binomial(candidates, seats + 1);
  return run;
}

TEST(CandidateSets, BinomialAndLexicographicOrder) {
  EXPECT_EQ(binomial(4, 2), 6u);
  EXPECT_EQ(binomial(29, 6), 475020u);
  EXPECT_EQ(binomial(5, 5), 1u);
  std::vector<uint32_t> set = {0, 1, 2};
  std::vector<std::vector<uint32_t>> order = {set};
  while (advanceSet(set.data(), 3, 4)) order.push_back(set);
  EXPECT_EQ(order, (std::vector<std::vector<uint32_t>>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));
}

TEST(CandidateSets, BinomialIsExactWhereRepeatedProductsOverflow32Bits) {
  // Multiplying before dividing in 32 bits overflows from 31 candidates and 23
  // seats on, while the counts themselves still fit.
  EXPECT_EQ(binomial(31, 30), 31u);
  EXPECT_EQ(binomial(31, 31), 1u);
  EXPECT_EQ(binomial(31, 24), 2629575u);
  EXPECT_EQ(binomial(30, 22), 5852925u);
  EXPECT_EQ(binomial(34, 17), 2333606220u);
  EXPECT_EQ(binomial(33, 0), 1u);
  EXPECT_EQ(binomial(3, 4), 0u);
}

struct SizeCase {
  uint32_t candidates;
  int seats;          // negative: no "M" entry
  const char* error;  // nullptr: countable
};

TEST(CandidateSets, SeatsAndSizesAreCheckedBeforeAnyWork) {
  const SizeCase cases[] = {
      {3, 1, nullptr},
      {2, 1, nullptr},
      {31, 30, nullptr},
      {31, 28, nullptr},
      {3, -1, "data: the file has no \"M\" entry giving the number of seats"},
      {3, 0, "data line 2: cannot elect 0 seats from 3 candidates: the seats must number at least 1 and fewer than "
             "the candidates"},
      {3, 3, "data line 2: cannot elect 3 seats from 3 candidates: the seats must number at least 1 and fewer than "
             "the candidates"},
      {29, 5, nullptr},
      {60, 10,
       "data line 2: 60 candidates and 10 seats give 342700125300 candidate sets and 75394027566 winning sets, too "
       "many to compare (at most 2147483647 links)"},
      {200, 100,
       "data line 2: 200 candidates and 100 seats give 4611686018427387904 candidate sets and 4611686018427387904 "
       "winning sets, too many to compare (at most 2147483647 links)"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.candidates << " candidates, " << c.seats << " seats");
    const std::string seats = c.seats < 0 ? "" : "M " + std::to_string(c.seats);
    const Election e = electionFromText("C " + std::to_string(c.candidates) + " N 1 F 2\n" + seats + "\nB\n1\n");
    if (c.error == nullptr) {
      EXPECT_NO_THROW(checkPickSizes(e));
      continue;
    }
    try {
      checkPickSizes(e);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

TEST(WinningSets, ListedInOrderAndIndexedDirectly) {
  PickRun run = runOf(4, 2);
  enumerateWinningSets(run);
  EXPECT_EQ(rows(run.winningSetList, 2),
            (std::vector<std::vector<uint32_t>>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
  for (auto [c, m] : {std::pair{4u, 2u}, {7u, 3u}, {9u, 1u}, {6u, 5u}, {12u, 4u}}) {
    PickRun r = runOf(c, m);
    enumerateWinningSets(r);
    const std::vector<uint32_t> table = buildBinomialTable(r);
    for (uint32_t w = 0; w < r.winningSetCount; ++w) {
      ASSERT_EQ(indexOfWinningSet(r, table, r.winningSet(w)), w) << c << " candidates, " << m << " seats";
    }
  }
}

// Links built from a strength table set by hand.
PickRun linkedRun(uint32_t candidates, uint32_t seats, const std::vector<double>& strengths) {
  PickRun run = runOf(candidates, seats);
  std::vector<uint32_t> set(seats + 1);
  for (uint32_t i = 0; i <= seats; ++i) set[i] = i;
  do {
    run.setList.insert(run.setList.end(), set.begin(), set.end());
  } while (advanceSet(set.data(), seats + 1, candidates));
  run.strengthTable = strengths;
  enumerateWinningSets(run);
  buildSetLinks(run);
  return run;
}

TEST(SetLinks, OrderAndCounts) {
  std::vector<double> strengths(4 * 3);
  for (size_t i = 0; i < strengths.size(); ++i) strengths[i] = static_cast<double>(i);
  const PickRun run = linkedRun(4, 2, strengths);
  ASSERT_EQ(run.setLinks.size(), 24u);
  // Set {0,1,2}: {1,2}->{0,2}, {1,2}->{0,1} with its first strength, and so on.
  const int expected[6][3] = {{3, 1, 0}, {3, 0, 0}, {1, 3, 1}, {1, 0, 1}, {0, 3, 2}, {0, 1, 2}};
  for (int l = 0; l < 6; ++l) {
    EXPECT_EQ(run.setLinks[l].from, expected[l][0]);
    EXPECT_EQ(run.setLinks[l].to, expected[l][1]);
    EXPECT_EQ(run.setLinks[l].strength, expected[l][2]);
  }
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    int out = 0, in = 0, lastOut = -1;
    for (int32_t l = run.firstOutLink[w]; l >= 0; l = run.setLinks[l].nextOut, ++out) {
      EXPECT_EQ(run.setLinks[l].from, static_cast<int32_t>(w));
      if (lastOut >= 0) {
        EXPECT_LT(l, lastOut);  // newest first
      }
      lastOut = l;
    }
    for (int32_t l = run.firstInLink[w]; l >= 0; l = run.setLinks[l].nextIn, ++in) {
      EXPECT_EQ(run.setLinks[l].to, static_cast<int32_t>(w));
    }
    EXPECT_EQ(out, 4);
    EXPECT_EQ(in, 4);
  }
  EXPECT_EQ(run.firstOutLink[0], 11);  // {0,1} last leaves in set {0,1,3}
  EXPECT_TRUE(run.setList.empty() && run.strengthTable.empty());
}

TEST(SetLinks, OneSeatLinksTheTwoCandidatesBothWays) {
  const PickRun run = linkedRun(2, 1, {0.25, 0.75});
  ASSERT_EQ(run.setLinks.size(), 2u);
  EXPECT_EQ(run.setLinks[0].from, 1);  // {b} -> {a} with a distinguished
  EXPECT_EQ(run.setLinks[0].strength, 0.25);
  EXPECT_EQ(run.setLinks[1].from, 0);
  EXPECT_EQ(run.setLinks[1].strength, 0.75);
}

std::vector<uint8_t> survivorsOf(const PickRun& run) {
  std::vector<uint8_t> stillWinning(run.winningSetCount, 1);
  eliminateBeatenSets(run, stillWinning);
  return stillWinning;
}

TEST(Elimination, BeatingNeedsMoreThanTheTolerance) {
  EXPECT_EQ(survivorsOf(linkedRun(2, 1, {1.0, 1.0 + 1e-7})), (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(survivorsOf(linkedRun(2, 1, {1.0, 1.0 + 2e-7})), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(survivorsOf(linkedRun(2, 1, {1.0 + 2e-7, 1.0})), (std::vector<uint8_t>{0, 1}));
}

TEST(Elimination, StrongestPathsBeatThroughOtherSets) {
  // Three candidates, two seats: a winning set's every link carries its own
  // strength, so the set with the largest strength beats the others.
  EXPECT_EQ(survivorsOf(linkedRun(3, 2, {1, 3, 2})), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(survivorsOf(linkedRun(3, 2, {1, 2, 2})), (std::vector<uint8_t>{1, 1, 0}));
  // Four candidates, one seat; candidate sets {0,1} {0,2} {0,3} {1,2} {1,3} {2,3}.
  // {0}->{1} is 5 directly; {1}->{0} is 1 directly but 4 via {2}: {0} beats {1} only.
  std::vector<double> strengths(6 * 2, 0.0);
  strengths[0 * 2 + 1] = 5;  // {0,1} with 1 distinguished: {0}->{1}
  strengths[0 * 2 + 0] = 1;  // {1}->{0}
  strengths[3 * 2 + 1] = 4;  // {1,2} with 2 distinguished: {1}->{2}
  strengths[1 * 2 + 0] = 4;  // {0,2} with 0 distinguished: {2}->{0}
  EXPECT_EQ(survivorsOf(linkedRun(4, 1, strengths)), (std::vector<uint8_t>{1, 0, 1, 1}));
}

TEST(Elimination, TheSameFromOneSourceAtATimeOrSeveral) {
  std::mt19937 random(11);
  for (int round = 0; round < 30; ++round) {
    const uint32_t candidates = 5 + random() % 4, seats = 1 + random() % 3;
    std::vector<double> strengths(size_t{binomial(candidates, seats + 1)} * (seats + 1));
    for (double& s : strengths) s = static_cast<double>(random() % 6) / 2;  // many equal paths
    const PickRun run = linkedRun(candidates, seats, strengths);
    std::vector<uint8_t> one(run.winningSetCount, 1), several(run.winningSetCount, 1);
    eliminateBeatenSets(run, one, 1);
    eliminateBeatenSets(run, several, 5);
    EXPECT_EQ(one, several) << candidates << " candidates, " << seats << " seats";
  }
}

struct StrongerCase {
  uint32_t s1, o1, s2, o2;
  bool stronger;
};

TEST(TieBreak, IsStrongerClauses) {
  const StrongerCase cases[] = {
      {3, 0, 2, 0, true},  {2, 0, 3, 0, false}, {0, 0, 0, 0, false}, {5, 5, 0, 3, true},
      {6, 2, 4, 1, false}, {4, 1, 6, 2, true},  {2, 2, 2, 3, true},  {2, 3, 2, 2, false},
      {3, 2, 2, 3, true},  {1, 1, 1, 1, false},
  };
  for (const StrongerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.s1 << "," << c.o1 << ") vs (" << c.s2 << "," << c.o2 << ")");
    EXPECT_EQ(isStronger(c.s1, c.o1, c.s2, c.o2), c.stronger);
  }
  EXPECT_TRUE(isStronger(4000000000u, 1, 3999999999u, 1));  // products beyond 32 bits
}

Election oneBallotType(std::vector<uint32_t> ranks) {
  Election e;
  e.candidateCount = static_cast<uint32_t>(ranks.size());
  e.ballotCount = e.ballotTypeCount = 1;
  e.ballotTypes = std::move(ranks);
  e.ballotTypeWeights = {1};
  return e;
}

TEST(TieBreak, CandidateOrderAndResolution) {
  struct Case {
    const char* what;
    std::vector<uint32_t> ballot;
    std::vector<uint32_t> order, winners;
  };
  // Winning sets {A,B} 0, {A,C} 1, {B,C} 2; the first two are unbeaten.
  const Case cases[] = {
      {"B comes first and is in one survivor", {2, 1, 3}, {1, 0, 2}, {0}},
      {"A is in both, C decides", {1, 3, 2}, {0, 2, 1}, {1}},
      {"nobody qualifies", {1, 1, 1}, {}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Election e = oneBallotType(c.ballot);
    EXPECT_EQ(candidateOrder(e), c.order);
    PickRun run = linkedRun(3, 2, {1, 2, 2});
    EXPECT_EQ(chooseWinners(run, e).winners, c.winners);
  }
}

}  // namespace
