// Projection: each ballot type reduced to how it ranks every other member of
// the set against the distinguished candidate, equal patterns merged into the
// base list, which also seeds the working list.
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/row_table.h"

namespace {

// The base list over `typeCount` rows of ranks (row t from `typeRow(t)`,
// weight `weights[t]`), in order of first appearance.
template <class TypeRow>
void buildBaseList(Engine& engine, uint32_t typeCount, TypeRow typeRow, const uint32_t* weights,
                   std::span<const uint32_t> setList, uint32_t position) {
  const uint32_t k = static_cast<uint32_t>(setList.size() - 1);
  engine.memberCount = k;
  const uint32_t distinguished = setList[position];

  // Pattern position i is set position i below the distinguished one, i+1 from there on.
  uint32_t* member = engine.projectedMembers.data();
  for (uint32_t i = 0; i < k; ++i) member[i] = setList[i < position ? i : i + 1];

  clearRowTable(engine.baseIndex);
  clearMovingIndex(engine.patternIndex);
  engine.basePatternCount = 0;
  for (uint32_t t = 0; t < typeCount; ++t) {
    growBaseList(engine, engine.basePatternCount + 1);
    const uint32_t* ranks = typeRow(t);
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
      engine.basePatternCounts[found] += weights[t];
      continue;
    }
    const uint32_t b = engine.basePatternCount++;
    insertRow(engine.baseIndex, hash, slot);
    engine.basePatternCounts[b] = weights[t];
    uint32_t ties = 0;
    uint8_t beaten = 0;
    for (uint32_t i = 0; i < k; ++i) {
      ties += row[i] == 0;
      beaten |= row[i] == -1;
    }
    std::memcpy(engine.pattern(b), row, k);
    appendMoving(engine.patternIndex, hash);
    engine.patternTies[b] = ties;
    engine.patternBeaten[b] = beaten;
  }

  engine.patternCount = engine.basePatternCount;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    engine.patternWeights[b] = static_cast<double>(engine.basePatternCounts[b]);
  }
}

}  // namespace

void projectPatterns(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                     uint32_t position) {
  engine.ballotTotal = static_cast<double>(election.ballotCount);
  buildBaseList(
      engine, election.ballotTypeCount, [&](uint32_t t) { return election.ballotType(t); },
      election.ballotTypeWeights.data(), setList, position);
}

void projectBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                    uint32_t position) {
  projectPatterns(engine, election, setList, position);
  completePatterns(engine);
  computeStrength(engine);
}

namespace {

// Two types order a set alike exactly when every pair of members compares
// alike; up to 8 members the pairs' relations fit in one word.
constexpr uint32_t pairKeyMembers = 8;

uint64_t pairKey(const uint32_t* ranks, std::span<const uint32_t> setList) {
  const uint32_t n = static_cast<uint32_t>(setList.size());
  uint32_t value[pairKeyMembers];
  for (uint32_t i = 0; i < n; ++i) value[i] = ranks[setList[i]];
  uint64_t key = 0;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      key = (key << 2) | (uint64_t{value[i] < value[j]} << 1) | uint64_t{value[i] > value[j]};
    }
  }
  return key;
}

// Beyond that, the members' dense ranks.
void denseKey(const uint32_t* ranks, std::span<const uint32_t> setList, uint32_t* order, uint32_t* dense) {
  const uint32_t n = static_cast<uint32_t>(setList.size());
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = i;
    for (; j > 0 && ranks[setList[order[j - 1]]] > ranks[setList[i]]; --j) order[j] = order[j - 1];
    order[j] = i;
  }
  uint32_t level = 0;
  for (uint32_t j = 0; j < n; ++j) {
    if (j > 0 && ranks[setList[order[j]]] != ranks[setList[order[j - 1]]]) ++level;
    dense[order[j]] = level;
  }
}

void growClasses(SetBallots& gathered, uint32_t keyWords) {
  const size_t capacity = gathered.representatives.empty() ? 64 : 2 * gathered.representatives.size();
  if (capacity > UINT32_MAX) throw std::bad_alloc();
  gathered.representatives.resize(capacity);
  gathered.weights.resize(capacity);
  gathered.keys.resize(capacity * keyWords);
  growRowTable(gathered.index, static_cast<uint32_t>(capacity));
}

}  // namespace

void gatherSetBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList) {
  SetBallots& gathered = engine.setBallots;
  const uint32_t n = static_cast<uint32_t>(setList.size());
  const bool byPairs = n <= pairKeyMembers;
  const uint32_t keyWords = byPairs ? 2 : n;  // a pair key as two words
  if (gathered.dense.size() < n) {
    gathered.dense.resize(n);
    gathered.order.resize(n);
  }
  if (gathered.representatives.empty()) growClasses(gathered, keyWords);
  clearRowTable(gathered.index);
  gathered.classCount = 0;
  if (gathered.keys.size() < gathered.representatives.size() * keyWords) {
    gathered.keys.resize(gathered.representatives.size() * keyWords);
  }
  uint32_t* key = gathered.dense.data();
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    const uint32_t* ranks = election.ballotType(t);
    if (byPairs) {
      const uint64_t pairs = pairKey(ranks, setList);
      key[0] = static_cast<uint32_t>(pairs);
      key[1] = static_cast<uint32_t>(pairs >> 32);
    } else {
      denseKey(ranks, setList, gathered.order.data(), key);
    }
    const uint64_t hash = hashRow(key, keyWords * sizeof(uint32_t));
    uint32_t slot = 0;
    const uint32_t found = findRow(
        gathered.index, hash,
        [&](uint32_t c) {
          return std::memcmp(gathered.keys.data() + size_t{c} * keyWords, key, keyWords * sizeof(uint32_t)) == 0;
        },
        slot);
    if (found != noEntry) {
      gathered.weights[found] += election.ballotTypeWeights[t];
      continue;
    }
    if (gathered.classCount == gathered.representatives.size()) {
      growClasses(gathered, keyWords);
      findRow(gathered.index, hash, [](uint32_t) { return false; }, slot);  // the free slot in the grown table
    }
    const uint32_t c = gathered.classCount++;
    insertRow(gathered.index, hash, slot);
    std::memcpy(gathered.keys.data() + size_t{c} * keyWords, key, keyWords * sizeof(uint32_t));
    gathered.representatives[c] = t;
    gathered.weights[c] = election.ballotTypeWeights[t];
  }
}

void projectGatheredBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                            uint32_t position) {
  engine.ballotTotal = static_cast<double>(election.ballotCount);
  const SetBallots& gathered = engine.setBallots;
  buildBaseList(
      engine, gathered.classCount,
      [&](uint32_t c) { return election.ballotType(gathered.representatives[c]); }, gathered.weights.data(),
      setList, position);
  completePatterns(engine);
  computeStrength(engine);
}
