// Elections written as ballot types, and the engine's working list as values.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/stages.h"
#include "input/data_file.h"

// One ballot type of a hand-written election: a rank per candidate and the
// ballots behind it.
struct BallotCase {
  std::vector<uint32_t> ranks;
  uint32_t weight;
};

inline Election electionOfTypes(uint32_t candidates, const std::vector<BallotCase>& types) {
  Election e;
  e.candidateCount = candidates;
  for (const BallotCase& t : types) {
    e.ballotTypes.insert(e.ballotTypes.end(), t.ranks.begin(), t.ranks.end());
    e.ballotTypeWeights.push_back(t.weight);
    e.ballotCount += t.weight;
  }
  e.ballotTypeCount = static_cast<uint32_t>(types.size());
  return e;
}

struct PatternEntry {
  std::vector<int> bytes;
  double weight;
  uint32_t ties;
};

inline std::ostream& operator<<(std::ostream& out, const PatternEntry& p) {
  out << "[";
  for (int b : p.bytes) out << " " << b;
  return out << " ] " << p.weight << " ties " << p.ties;
}

inline std::vector<PatternEntry> workingList(Engine& engine) {
  std::vector<PatternEntry> list;
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const int8_t* row = engine.pattern(i);
    list.push_back({std::vector<int>(row, row + engine.memberCount), engine.patternWeights[i], engine.patternTies[i]});
  }
  return list;
}

// Bytes, tie counts and order exactly; weights within rounding.
inline void expectWorkingList(Engine& engine, const std::vector<PatternEntry>& expected) {
  const std::vector<PatternEntry> actual = workingList(engine);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i << ": " << actual[i]);
    EXPECT_EQ(actual[i].bytes, expected[i].bytes);
    EXPECT_NEAR(actual[i].weight, expected[i].weight, 1e-12);
    EXPECT_EQ(actual[i].ties, expected[i].ties);
  }
}
