// panelpick's tables: set order, winning-set and candidate-set indices, the
// links they give, elimination and the tie-break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/strongest_paths.h"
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
  bool wholeMessage = true;  // else the message's start, before the machine's own figures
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
       "many to count (at most 4294967295 of each)"},
      {200, 100,
       "data line 2: 200 candidates and 100 seats give 4611686018427387904 candidate sets and 4611686018427387904 "
       "winning sets, too many to count (at most 4294967295 of each)"},
      {35, 17,
       "data line 2: 35 candidates and 17 seats give 4537567650 candidate sets and 4537567650 winning sets, too "
       "many to count (at most 4294967295 of each)"},
      // Countable, but far beyond any memory.
      {34, 16, "data line 2: 34 candidates and 16 seats need 529670 MiB of tables, more than the ", false},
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
      const std::string message = error.what();
      EXPECT_EQ(c.wholeMessage ? message : message.substr(0, std::strlen(c.error)), c.error);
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
    for (uint32_t w = 0; w < r.winningSetCount; ++w) {
      ASSERT_EQ(indexOfWinningSet(r, r.winningSet(w)), w) << c << " candidates, " << m << " seats";
    }
    std::vector<uint32_t> set(m + 1);
    for (uint32_t i = 0; i <= m; ++i) set[i] = i;
    uint32_t s = 0;
    do {
      ASSERT_EQ(indexOfCandidateSet(r, set.data()), s++) << c << " candidates, " << m << " seats";
    } while (advanceSet(set.data(), m + 1, c));
  }
}

// The links as they once were stored: per candidate set s, from the set
// lacking member l to the set lacking member k, with the strength of s with
// l distinguished; each put at the front of its out- and in-list.
struct StoredLink {
  uint32_t from = 0, to = 0;
  size_t entry = 0;  // in the strength table
  int32_t nextOut = -1, nextIn = -1;
};

struct StoredLinks {
  std::vector<StoredLink> links;
  std::vector<int32_t> firstOut, firstIn;
};

StoredLinks storedLinks(const PickRun& run, const std::vector<uint32_t>& setList) {
  const uint32_t m = run.seatCount;
  StoredLinks stored;
  stored.firstOut.assign(run.winningSetCount, -1);
  stored.firstIn.assign(run.winningSetCount, -1);
  std::vector<uint32_t> lacking(m + 1), without(m);
  for (uint32_t s = 0; s < run.setCount; ++s) {
    const uint32_t* set = setList.data() + size_t{s} * (m + 1);
    for (uint32_t l = 0; l <= m; ++l) {
      std::copy(set, set + l, without.begin());
      std::copy(set + l + 1, set + m + 1, without.begin() + l);
      lacking[l] = indexOfWinningSet(run, without.data());
    }
    for (uint32_t l = 0; l <= m; ++l) {
      for (uint32_t k = 0; k <= m; ++k) {
        if (k == l) continue;
        const auto next = static_cast<int32_t>(stored.links.size());
        stored.links.push_back({lacking[l], lacking[k], size_t{s} * (m + 1) + l, stored.firstOut[lacking[l]],
                                stored.firstIn[lacking[k]]});
        stored.firstOut[lacking[l]] = stored.firstIn[lacking[k]] = next;
      }
    }
  }
  return stored;
}

std::vector<uint32_t> allCandidateSets(uint32_t candidates, uint32_t seats) {
  std::vector<uint32_t> list, set(seats + 1);
  for (uint32_t i = 0; i <= seats; ++i) set[i] = i;
  do {
    list.insert(list.end(), set.begin(), set.end());
  } while (advanceSet(set.data(), seats + 1, candidates));
  return list;
}

using LinkList = std::vector<std::pair<uint32_t, size_t>>;  // other end, strength entry

template <bool out>
LinkList computedLinks(const PickRun& run, const uint32_t* members) {
  LinkScratch scratch;
  LinkList links;
  forEachLink<out>(run, members, scratch, [&](uint32_t other, size_t entry) { links.emplace_back(other, entry); });
  return links;
}

TEST(SetLinks, ComputedFromTheSetIndexAsTheyWereStored) {
  for (auto [c, m] : {std::pair{2u, 1u}, {4u, 2u}, {5u, 1u}, {7u, 3u}, {6u, 5u}, {9u, 4u}, {10u, 6u}}) {
    SCOPED_TRACE(testing::Message() << c << " candidates, " << m << " seats");
    PickRun run = runOf(c, m);
    enumerateWinningSets(run);
    const StoredLinks stored = storedLinks(run, allCandidateSets(c, m));
    ASSERT_EQ(stored.links.size(), size_t{m} * (m + 1) * run.setCount);
    for (uint32_t w = 0; w < run.winningSetCount; ++w) {
      LinkList out, in;
      for (int32_t l = stored.firstOut[w]; l >= 0; l = stored.links[l].nextOut) {
        out.emplace_back(stored.links[l].to, stored.links[l].entry);
      }
      for (int32_t l = stored.firstIn[w]; l >= 0; l = stored.links[l].nextIn) {
        in.emplace_back(stored.links[l].from, stored.links[l].entry);
      }
      ASSERT_EQ(out.size(), size_t{m} * (c - m));
      LinkList computedOut = computedLinks<true>(run, run.winningSet(w));
      LinkList computedIn = computedLinks<false>(run, run.winningSet(w));
      std::sort(out.begin(), out.end());
      std::sort(in.begin(), in.end());
      std::sort(computedOut.begin(), computedOut.end());
      std::sort(computedIn.begin(), computedIn.end());
      ASSERT_EQ(computedOut, out) << "out-links of " << w;
      ASSERT_EQ(computedIn, in) << "in-links of " << w;
    }
  }
}

TEST(SetLinks, TheExampleSetsLinks) {
  // Four candidates, two seats: {1,2} (3) lacks 0 and 3. With 0: {0,1,2}
  // (set 0) with 0 distinguished, to {0,2} (1) and {0,1} (0). With 3:
  // {1,2,3} (set 3) with 3 distinguished, to {2,3} (5) and {1,3} (4).
  PickRun run = runOf(4, 2);
  enumerateWinningSets(run);
  EXPECT_EQ(computedLinks<true>(run, run.winningSet(3)), (LinkList{{1, 0}, {0, 0}, {5, 11}, {4, 11}}));
  // Into {1,2}: from {0,2} and {0,1} with 1 and 2 of set 0 distinguished,
  // from {2,3} and {1,3} with 1 and 2 of set 3.
  EXPECT_EQ(computedLinks<false>(run, run.winningSet(3)), (LinkList{{1, 1}, {0, 2}, {5, 9}, {4, 10}}));
  // One seat: {b} -> {a} with a distinguished.
  PickRun two = runOf(2, 1);
  enumerateWinningSets(two);
  EXPECT_EQ(computedLinks<true>(two, two.winningSet(1)), (LinkList{{0, 0}}));
  EXPECT_EQ(computedLinks<true>(two, two.winningSet(0)), (LinkList{{1, 1}}));
}

TEST(SetLinks, IndicesHoldUpToTheLargestCountsIn32Bits) {
  // 34 candidates, 16 seats: 2,203,961,430 winning sets and 2,333,606,220
  // candidate sets, too many to list, so linked sets are checked against the
  // index of their members, and the index against its successor's.
  PickRun run = runOf(34, 16);
  ASSERT_EQ(run.winningSetCount, 2203961430u);
  ASSERT_EQ(run.setCount, 2333606220u);
  buildBinomialTable(run);
  std::mt19937 random(5);
  std::vector<uint32_t> members(16), next(16);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> all(34);
    for (uint32_t i = 0; i < 34; ++i) all[i] = i;
    std::shuffle(all.begin(), all.end(), random);
    std::copy_n(all.begin(), 16, members.begin());
    std::sort(members.begin(), members.end());
    const uint32_t index = indexOfWinningSet(run, members.data());
    next = members;
    if (advanceSet(next.data(), 16, 34)) {
      ASSERT_EQ(indexOfWinningSet(run, next.data()), index + 1);
    }
    const LinkList out = computedLinks<true>(run, members.data()), in = computedLinks<false>(run, members.data());
    ASSERT_EQ(out.size(), size_t{16} * 18);
    ASSERT_EQ(in.size(), size_t{16} * 18);
    for (uint32_t c = 0, p = 0; c < 34; ++c) {
      if (p < 16 && members[p] == c) {
        ++p;
        continue;
      }
      std::vector<uint32_t> joined = members;
      joined.insert(joined.begin() + p, c);
      const uint32_t set = indexOfCandidateSet(run, joined.data());
      for (uint32_t r = 0; r <= 16; ++r) {
        if (r == p) continue;
        std::vector<uint32_t> target = joined;
        target.erase(target.begin() + r);
        const std::pair<uint32_t, size_t> outLink{indexOfWinningSet(run, target.data()), size_t{set} * 17 + p};
        const std::pair<uint32_t, size_t> inLink{outLink.first, size_t{set} * 17 + r};
        ASSERT_NE(std::find(out.begin(), out.end(), outLink), out.end());
        ASSERT_NE(std::find(in.begin(), in.end(), inLink), in.end());
      }
    }
  }
}

// A strength table set by hand, and the winning sets.
PickRun linkedRun(uint32_t candidates, uint32_t seats, const std::vector<double>& strengths) {
  PickRun run = runOf(candidates, seats);
  run.setList = allCandidateSets(candidates, seats);
  run.strengthTable = strengths;
  enumerateWinningSets(run);
  return run;
}

std::vector<uint8_t> survivorsOf(const PickRun& run) {
  std::vector<uint8_t> stillWinning(run.winningSetCount, 1);
  eliminateBeatenSets(run, stillWinning, availableProcessors());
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

// The elimination as it was with stored links: from each source still
// winning, a forward and a backward search that settle by a scan of the open
// sets (the first of equal values in the open list, removal moving the last
// entry into the gap), then the source against every other set.
std::vector<double> scannedPaths(const PickRun& run, const StoredLinks& stored, uint32_t source, bool forward) {
  const uint32_t n = run.winningSetCount;
  std::vector<double> value(n, -1.0);
  std::vector<uint8_t> open(n, 1);
  std::vector<uint32_t> openList(n);
  for (uint32_t i = 0; i < n; ++i) openList[i] = i;
  auto settle = [&](uint32_t at) {
    const uint32_t d = openList[at];
    openList[at] = openList.back();
    openList.pop_back();
    open[d] = 0;
    for (int32_t l = forward ? stored.firstOut[d] : stored.firstIn[d]; l >= 0;
         l = forward ? stored.links[l].nextOut : stored.links[l].nextIn) {
      const StoredLink& link = stored.links[l];
      const uint32_t other = forward ? link.to : link.from;
      const double strength = run.strengthTable[link.entry];
      const double v = d == source ? strength : std::min(strength, value[d]);
      if (open[other] && v > value[other]) value[other] = v;
    }
    return d;
  };
  settle(source);
  while (!openList.empty()) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < openList.size(); ++i) {
      if (value[openList[i]] > value[openList[best]]) best = i;
    }
    settle(best);
  }
  return value;
}

std::vector<uint8_t> referenceSurvivors(const PickRun& run) {
  const StoredLinks stored = storedLinks(run, allCandidateSets(run.candidateCount, run.seatCount));
  std::vector<uint8_t> stillWinning(run.winningSetCount, 1);
  for (uint32_t s = 0; s < run.winningSetCount; ++s) {
    if (!stillWinning[s]) continue;
    const std::vector<double> from = scannedPaths(run, stored, s, true), to = scannedPaths(run, stored, s, false);
    for (uint32_t d = 0; d < run.winningSetCount; ++d) {
      if (d == s) continue;
      if (to[d] + strengthTolerance < from[d]) {
        stillWinning[d] = 0;
      } else if (from[d] + strengthTolerance < to[d]) {
        stillWinning[s] = 0;
      }
    }
  }
  return stillWinning;
}

TEST(Elimination, AsWithStoredLinksOnAnyNumberOfThreads) {
  // Strengths from a short ladder 1e-7 apart, so that paths meet the
  // tolerance exactly, and a few values far apart, so that many are equal.
  const double ladder[] = {1.0, 1.0 + 1e-7, 1.0 + 2e-7, 1.0 + 3e-7, 0.5, 2.0, 0.0};
  std::mt19937 random(11);
  for (int round = 0; round < 120; ++round) {
    const uint32_t candidates = 3 + random() % 6, seats = 1 + random() % (candidates - 1);
    PickRun run = linkedRun(candidates, seats, std::vector<double>(size_t{binomial(candidates, seats + 1)} * (seats + 1)));
    const uint32_t rungs = 2 + random() % 6;
    for (double& s : run.strengthTable) s = ladder[random() % rungs];
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << candidates << " candidates, " << seats
                                    << " seats, " << rungs << " strengths");
    const std::vector<uint8_t> expected = referenceSurvivors(run);
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      std::vector<uint8_t> stillWinning(run.winningSetCount, 1);
      eliminateBeatenSets(run, stillWinning, threads);
      ASSERT_EQ(stillWinning, expected) << "on " << threads << " threads";
    }
  }
}

// The tie-break as the rule states it, over the reference survivors.
PickOutcome referenceOutcome(const PickRun& run, const Election& election) {
  std::vector<uint8_t> stillWinning = referenceSurvivors(run);
  PickOutcome outcome;
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    if (stillWinning[w]) outcome.unbeaten.push_back(w);
  }
  auto contains = [&](uint32_t w, uint32_t c) {
    const uint32_t* members = run.winningSet(w);
    return std::count(members, members + run.seatCount, c) == 1;
  };
  if (outcome.unbeaten.size() > 1) {
    outcome.order = candidateOrder(election);
    for (uint32_t c : outcome.order) {
      if (std::none_of(outcome.unbeaten.begin(), outcome.unbeaten.end(),
                       [&](uint32_t w) { return stillWinning[w] && contains(w, c); })) {
        continue;
      }
      for (uint32_t w : outcome.unbeaten) stillWinning[w] = stillWinning[w] && contains(w, c);
    }
  }
  for (uint32_t w : outcome.unbeaten) {
    if (stillWinning[w]) outcome.winners.push_back(w);
  }
  return outcome;
}

TEST(Elimination, MassTiesAsTheFullRule) {
  // Most strengths depend on the distinguished candidate alone, as with a
  // handful of ballots: whole classes of winning sets then tie, at the top
  // and below it. The rest come from a ladder 1e-7 apart around them, so
  // that inferred ties and beats meet the tolerance exactly.
  const double ladder[] = {0.04, 0.04 + 1e-7, 0.04 - 1e-7, 0.0, 0.5, 0.04 + 2e-7, 1.0};
  std::mt19937 random(23);
  for (int round = 0; round < 150; ++round) {
    const uint32_t candidates = 3 + random() % 7, seats = 1 + random() % (candidates - 1);
    const uint32_t rungs = 1 + random() % 7, strays = random() % 4;  // in 8 entries
    std::vector<double> byCandidate(candidates);
    for (double& s : byCandidate) s = ladder[random() % rungs];
    const std::vector<uint32_t> sets = allCandidateSets(candidates, seats);
    PickRun run = runOf(candidates, seats);
    run.setList = sets;
    run.strengthTable.resize(sets.size());
    for (size_t e = 0; e < sets.size(); ++e) {
      run.strengthTable[e] = random() % 8 < strays ? ladder[random() % 7] : byCandidate[sets[e]];
    }
    enumerateWinningSets(run);
    Election election;
    election.candidateCount = candidates;
    election.ballotTypeCount = 1 + random() % 3;
    for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
      for (uint32_t c = 0; c < candidates; ++c) {
        election.ballotTypes.push_back(random() % 3 == 0 ? 0xFFFFFFFFu : random() % 4);
      }
      election.ballotTypeWeights.push_back(1 + random() % 3);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << candidates << " candidates, " << seats
                                    << " seats, " << rungs << " strengths, " << strays << "/8 strays");
    const PickOutcome expected = referenceOutcome(run, election);
    // Each source's searches interleaved on one thread, side by side on two,
    // and level by level on five.
    for (unsigned threads : {1u, 2u, 5u}) {
      const PickOutcome outcome = chooseWinners(run, election, threads);
      ASSERT_EQ(outcome.unbeaten, expected.unbeaten) << "on " << threads << " threads";
      ASSERT_EQ(outcome.order, expected.order);
      ASSERT_EQ(outcome.winners, expected.winners);
    }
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
    EXPECT_EQ(chooseWinners(run, e, availableProcessors()).winners, c.winners);
  }
}

}  // namespace
