// Projection: each ballot type reduced to how it ranks every other member of
// the set against the distinguished candidate, equal patterns merged into the
// base list, which also seeds the working list.
#include <cstring>

#include "engine/engine.h"
#include "engine/row_table.h"

void projectPatterns(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                     uint32_t position) {
  const uint32_t k = static_cast<uint32_t>(setList.size() - 1);
  engine.memberCount = k;
  engine.ballotTotal = static_cast<double>(election.ballotCount);
  const uint32_t distinguished = setList[position];

  // Pattern position i is set position i below the distinguished one, i+1 from there on.
  uint32_t* member = engine.projectedMembers.data();
  for (uint32_t i = 0; i < k; ++i) member[i] = setList[i < position ? i : i + 1];

  clearRowTable(engine.baseIndex);
  engine.basePatternCount = 0;
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    const uint32_t* ranks = election.ballotType(t);
    const uint32_t rankOfDistinguished = ranks[distinguished];
    int8_t* row = engine.basePatterns.data() + size_t{engine.basePatternCount} * engine.patternRowWidth;
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t r = ranks[member[i]];
      row[i] = r < rankOfDistinguished ? -1 : (r > rankOfDistinguished ? 1 : 0);
    }
    const uint64_t hash = hashRow(row, k);
    uint32_t slot = 0;
    const uint32_t found = findRow(
        engine.baseIndex, hash, [&](uint32_t b) { return std::memcmp(engine.basePattern(b), row, k) == 0; },
        slot);
    if (found != noEntry) {
      engine.basePatternCounts[found] += election.ballotTypeWeights[t];
      continue;
    }
    const uint32_t b = engine.basePatternCount++;
    insertRow(engine.baseIndex, hash, slot);
    engine.basePatternCounts[b] = election.ballotTypeWeights[t];
    uint32_t ties = 0;
    uint8_t beaten = 0;
    for (uint32_t i = 0; i < k; ++i) {
      ties += row[i] == 0;
      beaten |= row[i] == -1;
    }
    std::memcpy(engine.pattern(b), row, k);
    engine.patternTies[b] = ties;
    engine.patternBeaten[b] = beaten;
  }

  engine.patternCount = engine.basePatternCount;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    engine.patternWeights[b] = static_cast<double>(engine.basePatternCounts[b]);
  }
}

void projectBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                    uint32_t position) {
  projectPatterns(engine, election, setList, position);
  completePatterns(engine);
  computeStrength(engine);
}
