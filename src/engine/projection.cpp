// Projection: each ballot type reduced to how it ranks every other member of
// the set against the distinguished candidate, equal patterns merged into the
// base list, which also seeds the working list.
//
// The passes read the types a block at a time from the engine's rank
// columns: a block's comparisons run across its types at once, and only the
// lookup of what they found is done type by type, in type order, so that
// every list comes out in order of first appearance.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/stages.h"
#include "engine/row_table.h"

namespace {

// Digits of a pattern code: member preferred, tied, distinguished preferred.
constexpr uint32_t preferredDigit = 0, tiedDigit = 1, beatenDigit = 2;
// The digits are made without branches from comparisons, which rely on these values.
static_assert(preferredDigit == 0 && tiedDigit == 1 && beatenDigit == 2);

// Codes of up to 20 members fit 32 bits; up to 10, a table of every code
// is small enough to look them up directly.
constexpr uint32_t maxCodedMembers = 20, maxDirectMembers = 10;

uint32_t powerOfThree(uint32_t exponent) {
  uint32_t power = 1;
  for (uint32_t i = 0; i < exponent; ++i) power *= 3;
  return power;
}

// A tally counts its entries in the high half and adds up their weights,
// at most the ballots, in the low half: it is 0 until its first entry,
// whatever the weights.
constexpr uint64_t tallyStep = uint64_t{1} << 32;

uint64_t mixKey(uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 29);
}

// The ranks of one type in the form the columns hold: as read when every
// real rank is below `limit`, unranked as `limit`; else each rank's place
// among the type's distinct ranks (unranked, the largest, last of them).
template <class Rank>
void compressRanks(const uint32_t* row, uint32_t candidateCount, uint32_t limit, std::vector<uint32_t>& sorted,
                   Rank* out, size_t stride) {
  bool small = true;
  for (uint32_t c = 0; c < candidateCount; ++c) small &= row[c] == unranked || row[c] < limit;
  if (small) {
    for (uint32_t c = 0; c < candidateCount; ++c) {
      out[c * stride] = static_cast<Rank>(row[c] == unranked ? limit : row[c]);
    }
    return;
  }
  sorted.assign(row, row + candidateCount);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (uint32_t c = 0; c < candidateCount; ++c) {
    out[c * stride] = static_cast<Rank>(std::lower_bound(sorted.begin(), sorted.end(), row[c]) - sorted.begin());
  }
}

template <class Rank>
void fillColumns(std::vector<Rank>& column, const Election& election, uint32_t stride, uint32_t limit) {
  const uint32_t c = election.candidateCount;
  column.assign(size_t{c} * stride, 0);
  std::vector<uint32_t> sorted;
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    compressRanks(election.ballotType(t), c, limit, sorted, column.data() + t, stride);
  }
}

// Whether the columns had to be built anew.
bool prepareRankColumns(RankColumns& columns, const Election& election) {
  if (columns.types == election.ballotTypes.data() && columns.typeCount == election.ballotTypeCount &&
      columns.candidateCount == election.candidateCount) {
    return false;
  }
  const uint32_t c = election.candidateCount;
  columns.types = election.ballotTypes.data();
  columns.typeCount = election.ballotTypeCount;
  columns.candidateCount = c;
  columns.stride = (election.ballotTypeCount + typeBlock - 1) / typeBlock * typeBlock;
  columns.narrow.clear();
  columns.medium.clear();
  columns.wide.clear();
  if (c <= 256) {
    fillColumns(columns.narrow, election, columns.stride, 255);
  } else if (c <= 65536) {
    fillColumns(columns.medium, election, columns.stride, 65535);
  } else {
    columns.wide.assign(size_t{c} * columns.stride, 0);
    for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
      const uint32_t* row = election.ballotType(t);
      for (uint32_t k = 0; k < c; ++k) columns.wide[size_t{k} * columns.stride + t] = row[k];
    }
  }
  return true;
}

// Calls work with the first column of whichever width the columns have.
template <class Work>
void withColumns(const RankColumns& columns, Work work) {
  if (!columns.narrow.empty()) {
    work(columns.narrow.data());
  } else if (!columns.medium.empty()) {
    work(columns.medium.data());
  } else {
    work(columns.wide.data());
  }
}

// A member's standing among the members before it on one type: twice the
// number of those the type ranks ahead of it, plus one if it ties any.
// For each type of a block, against the `count` earlier columns.
template <class Rank>
void standingBlock(const Rank* const* earlier, uint32_t count, const Rank* member, uint8_t* standing) {
  uint8_t ahead[typeBlock] = {}, tied[typeBlock] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const Rank* other = earlier[i];
    for (uint32_t b = 0; b < typeBlock; ++b) {
      ahead[b] += other[b] < member[b];
      tied[b] |= other[b] == member[b];
    }
  }
  for (uint32_t b = 0; b < typeBlock; ++b) standing[b] = static_cast<uint8_t>(2 * ahead[b] + tied[b]);
}

// For each type of a block, the pattern's code: member i's digit times 3^i.
template <class Rank, class Code>
void codeBlock(const Rank* const* members, uint32_t k, const Rank* distinguished, uint32_t* codes) {
  Code code[typeBlock] = {};
  for (uint32_t i = k; i-- > 0;) {
    const Rank* member = members[i];
    for (uint32_t b = 0; b < typeBlock; ++b) {
      code[b] = static_cast<Code>(code[b] * 3 + (member[b] >= distinguished[b]) + (member[b] > distinguished[b]));
    }
  }
  for (uint32_t b = 0; b < typeBlock; ++b) codes[b] = code[b];
}

// Base entry b, and the working entry it seeds, from its code and count.
// The pattern a code stands for: its row, tie count and masks.
CodePattern decodePattern(uint32_t code, uint32_t k) {
  CodePattern pattern;
  for (uint32_t i = 0; i < k; ++i, code /= 3) {
    const uint32_t digit = code % 3;
    pattern.row[i] = static_cast<int8_t>(digit == preferredDigit ? -1 : (digit == beatenDigit ? 1 : 0));
    pattern.ties += digit == tiedDigit;
    pattern.preferred |= uint64_t{digit == preferredDigit} << i;
    pattern.tied |= uint64_t{digit == tiedDigit} << i;
  }
  return pattern;
}

// Base entry b, and the working entry it seeds, from its code and count;
// `byMasks`: the working entry by its masks and weight alone.
// Codes of a set's size come decoded from a table.
void seedEntry(Engine& engine, uint32_t b, uint32_t code, uint32_t count, bool byMasks) {
  const uint32_t k = engine.memberCount;
  int8_t* row = engine.basePatterns.data() + size_t{b} * engine.patternRowWidth;
  CodePattern decoded;
  const CodePattern* pattern = &decoded;
  if (k < maxSharedSetSize) {
    if (engine.codePatternMembers != k) {
      engine.codePatterns.resize(powerOfThree(k));
      for (uint32_t c = 0; c < engine.codePatterns.size(); ++c) engine.codePatterns[c] = decodePattern(c, k);
      engine.codePatternMembers = k;
    }
    pattern = &engine.codePatterns[code];
  } else {
    decoded = decodePattern(code, k);
  }
  for (uint32_t i = 0; i < k; ++i) row[i] = pattern->row[i];
  engine.basePatternCounts[b] = count;
  engine.patternWeights[b] = static_cast<double>(count);
  if (byMasks) {
    seedEntryMasks(engine, b, pattern->preferred, pattern->tied);
    engine.maskSeededEntries = b + 1;
    return;
  }
  std::memcpy(engine.pattern(b), row, k);
  engine.patternTies[b] = pattern->ties;
  engine.patternBeaten[b] = pattern->preferred != 0;
  if (usesMasks(engine)) {
    seedWorkingEntry(engine, b, pattern->preferred, pattern->tied);
  } else {
    seedWorkingEntry(engine, b);
  }
}

// The base list from the patterns' codes, counted in a table of every code
// when there are few, else found by a hash of the code.
template <class Rank>
void buildCodedBaseList(Engine& engine, const Election& election, uint32_t distinguishedCandidate,
                        const Rank* columns) {
  const uint32_t k = engine.memberCount, stride = engine.rankColumns.stride;
  const Rank* memberColumns[maxCodedMembers];
  for (uint32_t i = 0; i < k; ++i) memberColumns[i] = columns + size_t{engine.projectedMembers[i]} * stride;
  const Rank* distinguished = columns + size_t{distinguishedCandidate} * stride;
  const bool direct = k <= maxDirectMembers;
  if (direct && engine.baseCodeEntry.size() < powerOfThree(k)) engine.baseCodeEntry.assign(powerOfThree(k), 0);
  if (!direct) clearRowTable(engine.baseIndex);

  const uint32_t* weights = election.ballotTypeWeights.data();
  uint32_t count = 0;
  const Rank* blockColumns[maxCodedMembers];
  uint32_t codes[typeBlock];
  for (uint32_t t0 = 0; t0 < election.ballotTypeCount; t0 += typeBlock) {
    for (uint32_t i = 0; i < k; ++i) blockColumns[i] = memberColumns[i] + t0;
    if (direct) {
      codeBlock<Rank, uint16_t>(blockColumns, k, distinguished + t0, codes);
    } else {
      codeBlock<Rank, uint32_t>(blockColumns, k, distinguished + t0, codes);
    }
    const uint32_t end = std::min(typeBlock, election.ballotTypeCount - t0);
    for (uint32_t b = 0; b < end; ++b) {
      const uint32_t code = codes[b];
      uint32_t found;
      if (direct) {
        found = engine.baseCodeEntry[code];
        if (found != 0) {
          engine.basePatternCounts[found - 1] += weights[t0 + b];
          continue;
        }
      } else {
        const uint64_t hash = mixKey(code);
        found = findRow(engine.baseIndex, hash, [&](uint32_t e) { return engine.baseCodes[e] == code; });
        if (found != noEntry) {
          engine.basePatternCounts[found] += weights[t0 + b];
          continue;
        }
      }
      growBaseList(engine, count + 1);
      if (engine.baseCodes.size() < engine.baseCapacity) engine.baseCodes.resize(engine.baseCapacity);
      if (direct) {
        engine.baseCodeEntry[code] = count + 1;
      } else {
        appendRow(engine.baseIndex, mixKey(code));
      }
      engine.baseCodes[count] = code;
      engine.basePatternCounts[count++] = weights[t0 + b];
    }
  }
  for (uint32_t b = 0; b < count; ++b) {
    if (direct) engine.baseCodeEntry[engine.baseCodes[b]] = 0;
    seedEntry(engine, b, engine.baseCodes[b], engine.basePatternCounts[b], false);
  }
  engine.basePatternCount = engine.patternCount = count;
}

// The base list of a set too large for codes, pattern row by pattern row.
void buildRowBaseList(Engine& engine, const Election& election, uint32_t distinguished) {
  const uint32_t k = engine.memberCount;
  const uint32_t* member = engine.projectedMembers.data();
  clearRowTable(engine.baseIndex);
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    growBaseList(engine, engine.basePatternCount + 1);
    const uint32_t* ranks = election.ballotType(t);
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
      engine.basePatternCounts[found] += election.ballotTypeWeights[t];
      continue;
    }
    const uint32_t b = engine.basePatternCount++;
    appendRow(engine.baseIndex, hash);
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
    seedWorkingEntry(engine, b);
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
  const uint32_t k = static_cast<uint32_t>(setList.size() - 1);
  engine.memberCount = k;
  // Pattern position i is set position i below the distinguished one, i+1 from there on.
  uint32_t* member = engine.projectedMembers.data();
  for (uint32_t i = 0; i < k; ++i) member[i] = setList[i < position ? i : i + 1];
  startWorkingList(engine);
  engine.basePatternCount = 0;
  if (k > maxCodedMembers) {
    buildRowBaseList(engine, election, setList[position]);
    return;
  }
  if (prepareRankColumns(engine.rankColumns, election)) engine.setPatterns.keptDepths = 0;
  withColumns(engine.rankColumns,
              [&](const auto* columns) { buildCodedBaseList(engine, election, setList[position], columns); });
}

void projectBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                    uint32_t position) {
  projectPatterns(engine, election, setList, position);
  computeStrength(engine);
}

namespace {

// Depth j of the set's prefix classes from depth j-1, for member setList[j].
template <class Rank>
void refinePrefix(SetPatterns& gathered, const Election& election, std::span<const uint32_t> setList, uint32_t j,
                  const Rank* columns, uint32_t stride) {
  const PrefixClasses& parent = gathered.prefixes[j - 1];
  PrefixClasses& child = gathered.prefixes[j];
  const uint32_t standings = 2 * j + 1;
  const size_t keys = size_t{parent.classCount} * standings;
  if (gathered.keyEntry.size() < keys) gathered.keyEntry.resize(keys, 0);
  // One entry past the most classes, where a type that found its class
  // writes its key in vain.
  const uint32_t most = static_cast<uint32_t>(std::min<size_t>(keys, election.ballotTypeCount));
  if (gathered.classKeys.size() <= most) gathered.classKeys.resize(most + 1);
  if (child.classOf.size() < stride) child.classOf.resize(stride, 0);
  child.member = setList[j];
  child.classCount = 0;

  const uint16_t* parentOf = parent.classOf.data();
  uint16_t* classOf = child.classOf.data();
  uint32_t* keyEntry = gathered.keyEntry.data();
  uint32_t* classKeys = gathered.classKeys.data();
  uint32_t count = 0;
  const Rank* earlier[maxSharedSetSize];
  uint8_t standing[typeBlock];
  for (uint32_t t0 = 0; t0 < election.ballotTypeCount; t0 += typeBlock) {
    for (uint32_t i = 0; i < j; ++i) earlier[i] = columns + size_t{setList[i]} * stride + t0;
    standingBlock(earlier, j, columns + size_t{setList[j]} * stride + t0, standing);
    const uint32_t end = std::min(typeBlock, election.ballotTypeCount - t0);
    // Without a branch: whether a key is new follows no pattern the
    // processor could guess.
    for (uint32_t b = 0; b < end; ++b) {
      const uint32_t key = parentOf[t0 + b] * standings + standing[b];
      const uint32_t seen = keyEntry[key];
      classKeys[count] = key;
      const uint32_t entry = seen != 0 ? seen : count + 1;
      count += seen == 0;
      keyEntry[key] = entry;
      classOf[t0 + b] = static_cast<uint16_t>(entry - 1);
    }
  }
  child.classCount = count;

  // The `ahead` members ranked ahead of member j are those with fewer than
  // `ahead` ahead of them; j is ahead of every other one it does not tie.
  child.aheadCounts.resize(size_t{child.classCount} * (j + 1));
  for (uint32_t c = 0; c < child.classCount; ++c) {
    const uint32_t key = gathered.classKeys[c];
    gathered.keyEntry[key] = 0;
    const uint32_t ahead = key % standings / 2;
    const bool tied = key % standings % 2 != 0;
    const uint8_t* from = parent.aheadCounts.data() + size_t{key / standings} * j;
    uint8_t* to = child.aheadCounts.data() + size_t{c} * (j + 1);
    for (uint32_t i = 0; i < j; ++i) {
      to[i] = static_cast<uint8_t>(from[i] + (from[i] > ahead || (from[i] == ahead && !tied)));
    }
    to[j] = static_cast<uint8_t>(ahead);
  }
}

// Per class of prefix depth d and each of its members p: the code of the
// other prefix members' pattern against p, at the positions they take.
void makePrefixCodes(SetPatterns& gathered, uint32_t d) {
  const PrefixClasses& prefix = gathered.prefixes[d];
  gathered.prefixCodes.resize(size_t{prefix.classCount} * (d + 1));
  for (uint32_t c = 0; c < prefix.classCount; ++c) {
    const uint8_t* ahead = prefix.aheadCounts.data() + size_t{c} * (d + 1);
    for (uint32_t p = 0; p <= d; ++p) {
      uint32_t code = 0;
      for (uint32_t i = d + 1; i-- > 0;) {
        if (i == p) continue;
        // Preferred, tied or beaten digit as i is ahead of p, level or behind.
        code = code * 3 + (ahead[i] >= ahead[p]) + (ahead[i] > ahead[p]);
      }
      gathered.prefixCodes[size_t{c} * (d + 1) + p] = code;
    }
  }
  gathered.prefixCodeDepth = d + 1;
  ++gathered.prefixStamp;
}

// The set's classes, by the prefix class of all members but the last and
// where the last stands among them, with their weights.
template <class Rank>
void gatherClasses(SetPatterns& gathered, const Election& election, std::span<const uint32_t> setList,
                   const Rank* columns, uint32_t stride) {
  const uint32_t n = static_cast<uint32_t>(setList.size()), last = n - 1;
  const PrefixClasses& parent = gathered.prefixes[last - 1];
  const uint32_t standings = 2 * last + 1;
  const size_t keys = size_t{parent.classCount} * standings;
  const uint32_t most = static_cast<uint32_t>(std::min<size_t>(keys, election.ballotTypeCount));
  if (gathered.classKeys.size() <= most) gathered.classKeys.resize(most + 1);
  if (gathered.classWeights.size() < most) gathered.classWeights.resize(most);

  if (gathered.keyWeights.size() < keys) gathered.keyWeights.resize(keys, 0);

  // The weights add up by key, so that no type waits for the lookup of a
  // class index; the lookup only notes a key's first appearance, without a
  // branch.
  const uint32_t* weights = election.ballotTypeWeights.data();
  const uint16_t* parentOf = parent.classOf.data();
  uint64_t* keyWeights = gathered.keyWeights.data();
  uint32_t* classKeys = gathered.classKeys.data();
  uint32_t count = 0;
  const Rank* earlier[maxSharedSetSize];
  uint8_t standing[typeBlock];
  for (uint32_t t0 = 0; t0 < election.ballotTypeCount; t0 += typeBlock) {
    for (uint32_t i = 0; i < last; ++i) earlier[i] = columns + size_t{setList[i]} * stride + t0;
    standingBlock(earlier, last, columns + size_t{setList[last]} * stride + t0, standing);
    const uint32_t end = std::min(typeBlock, election.ballotTypeCount - t0);
    for (uint32_t b = 0; b < end; ++b) {
      const uint32_t key = parentOf[t0 + b] * standings + standing[b];
      classKeys[count] = key;
      count += keyWeights[key] == 0;
      keyWeights[key] += tallyStep + weights[t0 + b];
    }
  }
  for (uint32_t c = 0; c < count; ++c) {
    gathered.classWeights[c] = static_cast<uint32_t>(keyWeights[classKeys[c]]);
    keyWeights[classKeys[c]] = 0;
  }
  gathered.classCount = count;
}

// Depth 0: every type in the one class of the first member.
void startPrefixes(SetPatterns& gathered, uint32_t first, uint32_t stride) {
  PrefixClasses& root = gathered.prefixes[0];
  root.member = first;
  root.classCount = 1;
  if (root.classOf.size() < stride) root.classOf.resize(stride, 0);
  root.aheadCounts.assign(1, 0);
}

}  // namespace

void gatherSetBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList) {
  SetPatterns& gathered = engine.setPatterns;
  const uint32_t n = static_cast<uint32_t>(setList.size()), k = n - 1;
  gathered.shared = n >= 2 && n <= maxSharedSetSize;
  if (!gathered.shared) return;
  const uint32_t codeCount = powerOfThree(k);
  if (gathered.codeCount != codeCount || gathered.codeListSizes.size() != n) {
    gathered.codeCount = codeCount;
    gathered.codeTally.assign(size_t{n} * codeCount, 0);
    gathered.codes.assign(size_t{n} * (codeCount + 1), 0);
    gathered.counts.assign(size_t{n} * codeCount, 0);
    gathered.codeListSizes.assign(n, 0);
  }

  // The prefix depths 0 .. n-2 that still hold the set's first members stay.
  if (prepareRankColumns(engine.rankColumns, election)) gathered.keptDepths = 0;
  const uint32_t stride = engine.rankColumns.stride;
  if (gathered.prefixes.size() < maxSharedSetSize - 1) gathered.prefixes.resize(maxSharedSetSize - 1);
  uint32_t kept = 0;
  while (kept < gathered.keptDepths && kept < k && gathered.prefixes[kept].member == setList[kept]) ++kept;
  if (kept < k) {
    if (kept == 0) startPrefixes(gathered, setList[0], stride);
    withColumns(engine.rankColumns, [&](const auto* columns) {
      for (uint32_t j = std::max(kept, 1u); j < k; ++j) refinePrefix(gathered, election, setList, j, columns, stride);
    });
    gathered.keptDepths = k;
    if (kept < gathered.prefixCodeDepth) gathered.prefixCodeDepth = 0;
  }
  if (gathered.prefixCodeDepth != k) makePrefixCodes(gathered, k - 1);
  withColumns(engine.rankColumns,
              [&](const auto* columns) { gatherClasses(gathered, election, setList, columns, stride); });

  // A class is a prefix class and the last member's standing among the
  // prefix: `ahead` prefix members ranked ahead of it, perhaps some tied.
  // Classes stand in order of first appearance, so the codes do too.
  const uint32_t last = k;
  const uint32_t lastPlace = powerOfThree(k - 1);  // the last member's digit when it is not distinguished
  const PrefixClasses& prefix = gathered.prefixes[last - 1];
  // A key's codes hold as long as the prefix does, for every set that has it.
  const size_t keys = size_t{prefix.classCount} * (2 * last + 1);
  if (gathered.keyStamps.size() < keys) {
    gathered.keyStamps.resize(keys, 0);
    gathered.keyCodes.resize(keys * maxSharedSetSize);
  }
  if (gathered.classCodes.size() < size_t{gathered.classCount} * maxSharedSetSize) {
    gathered.classCodes.resize(gathered.classWeights.size() * maxSharedSetSize);
  }
  uint16_t* classCodes = gathered.classCodes.data();
  for (uint32_t c = 0; c < gathered.classCount; ++c) {
    uint16_t* keyCodes = gathered.keyCodes.data() + size_t{gathered.classKeys[c]} * maxSharedSetSize;
    if (gathered.keyStamps[gathered.classKeys[c]] != gathered.prefixStamp) {
      gathered.keyStamps[gathered.classKeys[c]] = gathered.prefixStamp;
      const uint32_t prefixClass = gathered.classKeys[c] / (2 * last + 1);
      const uint32_t standing = gathered.classKeys[c] - prefixClass * (2 * last + 1);
      const uint32_t ahead = standing / 2;
      const bool tied = standing % 2 != 0;
      const uint8_t* aheadCounts = prefix.aheadCounts.data() + size_t{prefixClass} * last;
      const uint32_t* prefixCodes = gathered.prefixCodes.data() + size_t{prefixClass} * last;
      uint32_t lastCode = 0, place = 1;
      for (uint32_t p = 0; p < last; ++p, place *= 3) {
        // The last member against p, and p against the last member.
        const uint32_t digit = 2 * (aheadCounts[p] < ahead) + (aheadCounts[p] == ahead && tied);
        keyCodes[p] = static_cast<uint16_t>(prefixCodes[p] + digit * lastPlace);
        lastCode += (beatenDigit - digit) * place;
      }
      keyCodes[last] = static_cast<uint16_t>(lastCode);
    }
    std::memcpy(classCodes + size_t{c} * maxSharedSetSize, keyCodes, maxSharedSetSize * sizeof(uint16_t));
  }

  // Each position's codes tallied by code and listed as they first appear,
  // without a branch: a class writes its code at the end of the list, which
  // only a new code keeps.
  const uint32_t* classWeights = gathered.classWeights.data();
  const uint32_t classCount = gathered.classCount;
  for (uint32_t p = 0; p <= last; ++p) {
    uint64_t* tallies = gathered.codeTally.data() + size_t{p} * codeCount;
    uint32_t* codes = gathered.codes.data() + size_t{p} * (codeCount + 1);
    uint32_t size = 0;
    for (uint32_t c = 0; c < classCount; ++c) {
      const uint32_t code = classCodes[size_t{c} * maxSharedSetSize + p];
      codes[size] = code;
      size += tallies[code] == 0;
      tallies[code] += tallyStep + classWeights[c];
    }
    uint32_t* counts = gathered.counts.data() + size_t{p} * codeCount;
    for (uint32_t i = 0; i < size; ++i) {
      counts[i] = static_cast<uint32_t>(tallies[codes[i]]);
      tallies[codes[i]] = 0;
    }
    gathered.codeListSizes[p] = size;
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
  const uint32_t* codes = gathered.codes.data() + size_t{position} * (gathered.codeCount + 1);
  const uint32_t* counts = gathered.counts.data() + size_t{position} * gathered.codeCount;
  const uint32_t count = gathered.codeListSizes[position];
  growBaseList(engine, count);
  startWorkingList(engine);
  const bool byMasks = seedsWorkingListByMasks(engine);
  for (uint32_t b = 0; b < count; ++b) seedEntry(engine, b, codes[b], counts[b], byMasks);
  engine.basePatternCount = engine.patternCount = count;
  computeStrength(engine);
}
