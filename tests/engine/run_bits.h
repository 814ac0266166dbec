// What one engine run leaves, as bits: its strength, the refinement counters
// and the working list. Two ways to the same run must leave the same.
#pragma once

#include <bit>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <vector>

#include "engine/engine_state.h"
#include "engine/stages.h"

struct RunBits {
  uint64_t strength;
  uint32_t patternCount, refinedRunCount, totalRefineSteps;
  std::vector<int8_t> rows;
  std::vector<uint64_t> weights;
  bool operator==(const RunBits&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RunBits& r) {
  return out << std::setprecision(17) << std::bit_cast<double>(r.strength) << " from " << r.patternCount
             << " patterns (refined runs " << r.refinedRunCount << ", steps " << r.totalRefineSteps << ")";
}

// The working list made whole first where it was seeded by masks alone.
inline RunBits runBits(Engine& engine) {
  finishWorkingList(engine);
  RunBits bits{std::bit_cast<uint64_t>(engine.strengthResult), engine.patternCount, engine.refinedRunCount,
               engine.totalRefineSteps, {}, {}};
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    bits.rows.insert(bits.rows.end(), engine.pattern(i), engine.pattern(i) + engine.memberCount);
    bits.weights.push_back(std::bit_cast<uint64_t>(engine.patternWeights[i]));
  }
  return bits;
}
