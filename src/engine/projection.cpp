// Projection: each ballot type reduced to how it ranks every other member of
// the set against the distinguished candidate, equal patterns merged into the
// base list, which also seeds the working list.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/stages.h"
#include "input/row_table.h"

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
  clearRowTable(engine.patternIndex);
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
    const uint32_t found =
        findRow(engine.baseIndex, hash, [&](uint32_t b) { return std::memcmp(engine.basePattern(b), row, k) == 0; });
    if (found != noEntry) {
      engine.basePatternCounts[found] += weights[t];
      continue;
    }
    const uint32_t b = engine.basePatternCount++;
    appendRow(engine.baseIndex, hash);
    engine.basePatternCounts[b] = weights[t];
    uint32_t ties = 0;
    uint8_t beaten = 0;
    for (uint32_t i = 0; i < k; ++i) {
      ties += row[i] == 0;
      beaten |= row[i] == -1;
    }
    std::memcpy(engine.pattern(b), row, k);
    appendRow(engine.patternIndex, hash);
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

// Digits of a pattern code: member preferred, tied, distinguished preferred.
constexpr uint32_t preferredDigit = 0, tiedDigit = 1, beatenDigit = 2;

uint64_t mixKey(uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 29);
}

// Merges the types by how they order the set's members, keyed by the
// members' pairwise relations, two bits a pair: those among all members but
// the last, then those with the last.
void gatherClasses(SetPatterns& gathered, const Election& election, std::span<const uint32_t> setList) {
  const uint32_t n = static_cast<uint32_t>(setList.size());
  clearRowTable(gathered.classIndex);
  gathered.classKeys.clear();
  gathered.classWeights.clear();
  gathered.classRepresentatives.clear();
  auto relation = [](uint32_t a, uint32_t b) { return (uint64_t{a < b} << 1) | uint64_t{a > b}; };
  const std::span<const uint32_t> prefix = setList.first(n - 1);
  if (!std::equal(prefix.begin(), prefix.end(), gathered.prefixMembers.begin(), gathered.prefixMembers.end())) {
    gathered.prefixMembers.assign(prefix.begin(), prefix.end());
    gathered.prefixKeys.resize(election.ballotTypeCount);
    for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
      const uint32_t* ranks = election.ballotType(t);
      uint64_t key = 0;
      for (uint32_t i = 0; i + 1 < n; ++i) {
        for (uint32_t j = i + 1; j + 1 < n; ++j) key = (key << 2) | relation(ranks[prefix[i]], ranks[prefix[j]]);
      }
      gathered.prefixKeys[t] = key;
    }
  }
  const uint32_t last = setList[n - 1];
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    const uint32_t* ranks = election.ballotType(t);
    uint64_t key = gathered.prefixKeys[t];
    for (uint32_t i = 0; i + 1 < n; ++i) key = (key << 2) | relation(ranks[prefix[i]], ranks[last]);
    const uint64_t hash = mixKey(key);
    const uint32_t found =
        findRow(gathered.classIndex, hash, [&](uint32_t c) { return gathered.classKeys[c] == key; });
    if (found != noEntry) {
      gathered.classWeights[found] += election.ballotTypeWeights[t];
      continue;
    }
    if (gathered.classIndex.count == gathered.classIndex.entrySlot.size()) {
      reserveRowTable(gathered.classIndex, 2 * gathered.classIndex.count);
    }
    appendRow(gathered.classIndex, hash);
    gathered.classKeys.push_back(key);
    gathered.classWeights.push_back(election.ballotTypeWeights[t]);
    gathered.classRepresentatives.push_back(t);
  }
}

}  // namespace

void gatherSetBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList) {
  SetPatterns& gathered = engine.setPatterns;
  if (gathered.classIndex.slots.empty()) reserveRowTable(gathered.classIndex, 512);
  const uint32_t n = static_cast<uint32_t>(setList.size()), k = n - 1;
  gathered.shared = n <= maxSharedSetSize;
  if (!gathered.shared) return;
  uint32_t codeCount = 1;
  for (uint32_t i = 0; i < k; ++i) codeCount *= 3;
  if (gathered.codeCount != codeCount || gathered.codes.size() != n) {
    gathered.codeCount = codeCount;
    gathered.codeEntry.assign(size_t{n} * codeCount, 0);
    gathered.codes.assign(n, {});
    gathered.counts.assign(n, {});
  }
  for (uint32_t p = 0; p < n; ++p) {
    for (uint32_t code : gathered.codes[p]) gathered.codeEntry[size_t{p} * codeCount + code] = 0;
    gathered.codes[p].clear();
    gathered.counts[p].clear();
  }
  gatherClasses(gathered, election, setList);

  // Classes stand in order of first appearance, so the codes do too.
  uint32_t value[maxSharedSetSize];
  for (uint32_t c = 0; c < gathered.classIndex.count; ++c) {
    const uint32_t* ranks = election.ballotType(gathered.classRepresentatives[c]);
    for (uint32_t i = 0; i < n; ++i) value[i] = ranks[setList[i]];
    for (uint32_t p = 0; p < n; ++p) {
      // Pattern position i is set position i below p, i+1 from there on.
      uint32_t code = 0;
      for (uint32_t i = n; i-- > 0;) {
        if (i == p) continue;
        const uint32_t digit = value[i] < value[p] ? preferredDigit : (value[i] > value[p] ? beatenDigit : tiedDigit);
        code = code * 3 + digit;
      }
      uint32_t& entry = gathered.codeEntry[size_t{p} * codeCount + code];
      if (entry == 0) {
        gathered.codes[p].push_back(code);
        gathered.counts[p].push_back(0);
        entry = static_cast<uint32_t>(gathered.codes[p].size());
      }
      gathered.counts[p][entry - 1] += gathered.classWeights[c];
    }
  }
}

void projectGatheredBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                            uint32_t position) {
  const SetPatterns& gathered = engine.setPatterns;
  if (!gathered.shared) {
    projectBallots(engine, election, setList, position);
    return;
  }
  const uint32_t k = static_cast<uint32_t>(setList.size() - 1);
  engine.memberCount = k;
  engine.ballotTotal = static_cast<double>(election.ballotCount);
  const std::vector<uint32_t>& codes = gathered.codes[position];
  const uint32_t count = static_cast<uint32_t>(codes.size());
  growBaseList(engine, count);
  clearRowTable(engine.patternIndex);
  for (uint32_t b = 0; b < count; ++b) {
    int8_t* row = engine.basePatterns.data() + size_t{b} * engine.patternRowWidth;
    uint32_t code = codes[b], ties = 0;
    uint8_t beaten = 0;
    for (uint32_t i = 0; i < k; ++i, code /= 3) {
      const uint32_t digit = code % 3;
      row[i] = digit == preferredDigit ? -1 : (digit == beatenDigit ? 1 : 0);
      ties += digit == tiedDigit;
      beaten |= digit == preferredDigit;
    }
    engine.basePatternCounts[b] = gathered.counts[position][b];
    std::memcpy(engine.pattern(b), row, k);
    appendRow(engine.patternIndex, hashRow(row, k));
    engine.patternTies[b] = ties;
    engine.patternBeaten[b] = beaten;
    engine.patternWeights[b] = static_cast<double>(engine.basePatternCounts[b]);
  }
  engine.basePatternCount = engine.patternCount = count;
  completePatterns(engine);
  computeStrength(engine);
}
