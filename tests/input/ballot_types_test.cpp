// Ballot types: equivalent ballots merge, in order of first appearance.
#include "input/ballot_types.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr uint32_t u = unranked;

// Copies the flat table of types into one vector per type, so that a failed comparison prints
// whole rows. ballotType(k) points at candidateCount ranks lying side by side.
std::vector<std::vector<uint32_t>> typeRows(const Election& e) {
  std::vector<std::vector<uint32_t>> rows;
  for (uint32_t k = 0; k < e.ballotTypeCount; ++k) {
    rows.emplace_back(e.ballotType(k), e.ballotType(k) + e.candidateCount);
  }
  return rows;
}

Election merged(const std::string& text) { return electionFromText(text); }

struct MergeCase {
  const char* what;
  const char* text;
  std::vector<std::vector<uint32_t>> rows;
  std::vector<uint32_t> weights;
};

// A merged type keeps the row of the first ballot that had it, and its weight counts the ballots.
// With two candidates, "1 AB" gives {1, 2} and "1 A" gives {1, u}; unranked compares above rank 1,
// so both put A first and the row stays {1, 2}.
TEST(BallotTypes, MergeCases) {
  const MergeCase cases[] = {
      {"all alike", "C 2 N 3 F 2\nB\n1 AB\n1 AB\n1 A\n", {{1, 2}}, {3}},
      {"all different, in file order", "C 2 N 3 F 2\nB\n1 B\n1 A\n1\n", {{u, 1}, {1, u}, {u, u}}, {1, 1, 1}},
      {"unranked last equals ranked last", "C 3 N 2 F 2\nB\n1 ABC\n1 AB\n", {{1, 2, 3}}, {2}},
      {"two unranked are tied", "C 4 N 2 F 2\nB\n1 ABC\n1 AB\n", {{1, 2, 3, u}, {1, 2, u, u}}, {1, 1}},
      {"numbers differ, order alike", "C 3 N 3 F 1\nB\n1 2 2 1\n1 7 7 3\n1 2 3 1\n", {{2, 2, 1}, {2, 3, 1}}, {2, 1}},
      {"single candidate", "C 1 N 3 F 1\nB\n1 4\n1 -1\n1 1\n", {{4}}, {3}},
      {"ranks about 63, where dense ranking changes its way",
       "C 3 N 4 F 1\nB\n1 62 63 -1\n1 1 2 -1\n1 63 64 0\n1 2 3 1\n", {{62, 63, u}, {63, 64, 0}}, {2, 2}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Election e = merged(c.text);
    EXPECT_EQ(typeRows(e), c.rows);
    EXPECT_EQ(e.ballotTypeWeights, c.weights);
  }
}

// The definition: every pair of candidates compares alike on both rows.
bool equivalentRows(const uint32_t* a, const uint32_t* b, uint32_t n) {
  // Only the order counts, never the numbers. Both directions are compared because a tie differs
  // from either strict order: {1, 1} and {1, 2} agree on "greater" but not on "less".
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      if ((a[i] < a[j]) != (b[i] < b[j]) || (a[i] > a[j]) != (b[i] > b[j])) return false;
    }
  }
  return true;
}

TEST(BallotTypes, AgreesWithThePairwiseDefinitionOnRandomBallots) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (uint32_t round = 0; round < 40; ++round) {
    Election e;
    e.candidateCount = 1 + random() % 6;
    e.ballotCount = 1 + random() % 300;
    std::vector<uint32_t> ballots;
    for (uint32_t b = 0; b < e.ballotCount; ++b) {
      for (uint32_t c = 0; c < e.candidateCount; ++c) {
        const uint32_t r = random() % 5;
        // Ranks run from 0 to 9 with gaps and ties, and about one in five is unranked, so
        // equivalent ballots often carry different numbers.
        ballots.push_back(r == 4 ? u : r * (1 + random() % 3));
      }
    }
    // The merge as defined: compare each ballot with every type so far.
    std::vector<std::vector<uint32_t>> rows;
    std::vector<uint32_t> weights;
    for (uint32_t b = 0; b < e.ballotCount; ++b) {
      const uint32_t* row = ballots.data() + size_t{b} * e.candidateCount;
      size_t t = 0;
      while (t < rows.size() && !equivalentRows(rows[t].data(), row, e.candidateCount)) ++t;
      // A new type starts at weight 0 because the increment below serves new and known types
      // alike.
      if (t == rows.size()) {
        rows.emplace_back(row, row + e.candidateCount);
        weights.push_back(0);
      }
      ++weights[t];
    }
    BallotTypeIndex index;
    startBallotTypes(index, e);
    // Ballots go in by file order, since the rows are compared in order of first appearance.
    for (uint32_t b = 0; b < e.ballotCount; ++b) addBallot(index, e, ballots.data() + size_t{b} * e.candidateCount);
    EXPECT_EQ(typeRows(e), rows);
    EXPECT_EQ(e.ballotTypeWeights, weights);
  }
}

}  // namespace
