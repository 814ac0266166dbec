// Elections written as ballot types, and the engine's working list as values.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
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

// What keeps the flow on a loaded network from being one, or "": an arc's
// flow outside 0 .. its capacity by more than arcSnap, or a node other than
// the source and the sink that does not pass on what reaches it within
// arcSnap for each of its arcs (each may have been snapped to empty or full).
// On networks of a few dozen ballots the rounding of the sums stays below that.
inline std::string flowFault(const Engine& engine, const SupportWorkspace& network) {
  auto show = [](double x) {
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
  };
  const NetworkLayout layout = networkLayout(engine, network);
  std::vector<double> net(layout.nodeCount(), 0.0);
  std::vector<uint32_t> arcs(layout.nodeCount(), 0);
  for (uint32_t a = 0; a < layout.arcs; ++a) {
    const SupportArc& arc = network.supportArcs[a];
    if (!(arc.flow >= -arcSnap && arc.flow <= arc.capacity + arcSnap)) {
      return "arc " + std::to_string(a) + " carries " + show(arc.flow) + " of its capacity " + show(arc.capacity);
    }
    for (const uint32_t node : {arc.tail, arc.head}) {
      if (node >= layout.nodeCount()) return "arc " + std::to_string(a) + " ends outside the network";
      ++arcs[node];
    }
    net[arc.tail] -= arc.flow;
    net[arc.head] += arc.flow;
  }
  for (uint32_t v = 0; v < layout.nodeCount(); ++v) {
    if (v == layout.source() || v == layout.sink()) continue;
    const double allowed = arcs[v] * arcSnap;
    if (!(std::abs(net[v]) <= allowed)) {
      return "node " + std::to_string(v) + " of " + std::to_string(layout.nodeCount()) + " keeps " + show(net[v]) +
             " of the flow through it";
    }
  }
  return "";
}
