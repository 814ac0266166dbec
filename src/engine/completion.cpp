// Proportional completion: a pattern that ties members with the distinguished
// candidate is replaced by the ways the deciding ballots fill those positions,
// each in proportion to the ballots behind it, so the total weight stays.
#include <algorithm>
#include <cstring>

#include "engine/stages.h"
#include "engine/row_table.h"

namespace {

// Replaces tied patterns in a weighted working list until no unbeaten one has a tie left.
// completePatterns repeatedly takes the unbeaten pattern with the most ties, and completeCohort
// removes it with those sharing its tie positions, then spreads their weight over the rows from
// buildCompletionRows. completeMaskList does the same on a separate list of bit masks, reading the
// working list but not changing it. An entry's row, weight, tie count, beaten mark, masks, hash
// index and tie index share one number, so they have to move together. startWorkingList comes
// first, then seeding, then completion.
uint32_t tieIndexStride(const Engine& engine) { return engine.patternRowWidth + 2; }

// The words of entry i's group, and its bit in them.
uint64_t* tieWords(Engine& engine, uint32_t i) {
  // Entries are grouped maskWidth at a time, and a group has one word per tie count plus a last
  // word for the beaten marks. With a maskWidth of 64, entry 70 is bit 6 of group 1.
  return engine.tieIndex.data() + size_t{i / maskWidth} * tieIndexStride(engine);
}
uint64_t tieBit(uint32_t i) { return uint64_t{1} << (i % maskWidth); }

void growIndexes(Engine& engine) {
  // The entry count is rounded up to whole groups: with a maskWidth of 64, a capacity of 65 needs
  // two groups.
  const size_t words = (size_t{engine.patternCapacity} + maskWidth - 1) / maskWidth * tieIndexStride(engine);
  // New words start at zero because a set bit means that an entry is present; the words already
  // there keep their bits.
  if (engine.tieIndex.size() < words) engine.tieIndex.resize(words, 0);
  if (engine.patternPreferred.size() < engine.patternCapacity) {
    engine.patternPreferred.resize(engine.patternCapacity);
    engine.patternTied.resize(engine.patternCapacity);
  }
}

// patternTies[i] and patternBeaten[i] must be final before this call, since they choose the words
// that get the bit.
void indexPattern(Engine& engine, uint32_t i) {
  uint64_t* words = tieWords(engine, i);
  words[engine.patternTies[i]] |= tieBit(i);
  if (engine.patternBeaten[i]) words[engine.patternRowWidth + 1] |= tieBit(i);
  // tieIndexWords counts groups, not words. It bounds both the search in nextWithTies and the
  // clearing in startWorkingList, so a group left out of it would be neither searched nor reset.
  if (i / maskWidth >= engine.tieIndexWords) engine.tieIndexWords = i / maskWidth + 1;
}

// Must run while patternTies[i] still holds the count the entry was indexed under; after an
// overwrite the old bit would stay set in another word. tieIndexWords is not lowered, so emptied
// groups are still scanned.
void unindexPattern(Engine& engine, uint32_t i) {
  uint64_t* words = tieWords(engine, i);
  words[engine.patternTies[i]] &= ~tieBit(i);
  words[engine.patternRowWidth + 1] &= ~tieBit(i);
}

// The slot `to` must already be out of the tie index, because its old tie count is overwritten
// here. The hash index is not touched: completeCohort calls removeRow for it beforehand.
void movePattern(Engine& engine, uint32_t from, uint32_t to) {
  unindexPattern(engine, from);
  std::memcpy(engine.pattern(to), engine.pattern(from), engine.memberCount);
  engine.patternWeights[to] = engine.patternWeights[from];
  engine.patternTies[to] = engine.patternTies[from];
  engine.patternBeaten[to] = engine.patternBeaten[from];
  if (usesMasks(engine)) {
    engine.patternPreferred[to] = engine.patternPreferred[from];
    engine.patternTied[to] = engine.patternTied[from];
  }
  // Comes last because it reads the tie count and beaten mark just copied.
  indexPattern(engine, to);
}

// Growing discards what the cohort arrays held, so this has to run before the first member is
// stored.
void growCohort(Engine& engine, uint32_t needed) {
  if (needed > engine.cohortCapacity) {
    engine.cohortCapacity = 2 * needed;
    engine.cohortRows.assign(size_t{engine.cohortCapacity} * engine.patternRowWidth, 0);
    engine.cohortWeights.assign(engine.cohortCapacity, 0);
    engine.cohortIndexes.assign(engine.cohortCapacity, 0);
  }
  if (engine.cohortPreferred.size() < engine.cohortCapacity) engine.cohortPreferred.resize(engine.cohortCapacity);
}

// The distinct ways the base patterns fill the tie positions, with the
// ballots behind each; returns their number and the ballots in all.
uint32_t buildCompletionRows(Engine& engine, uint32_t tieCount, uint64_t tieMask, uint32_t& completionTotal) {
  const uint32_t width = engine.patternRowWidth;
  const uint32_t* tie = engine.tiePositions.data();
  const bool masks = usesMasks(engine);
  // Room for whichever is longer: one row per base pattern, or the tieCount + 1 rows of the
  // fallback at the end.
  const uint32_t most = std::max(engine.basePatternCount, tieCount + 1);
  if (engine.completionPreferred.size() < most) {
    engine.completionPreferred.resize(engine.baseCapacity > most ? engine.baseCapacity : most);
    engine.completionTied.resize(engine.completionPreferred.size());
  }
  uint64_t* completionPreferred = engine.completionPreferred.data();
  uint64_t* completionTied = engine.completionTied.data();
  const uint32_t k = engine.memberCount;
  // With few members a mask pair serves directly as a table index of 2k bits, so no hashing is
  // needed. For k = 3, preferred 001 and tied 100 give 1 + (4 << 3) = 33 in a table of 64.
  const bool direct = masks && k <= directWayMembers;
  if (direct && engine.completionSlots.size() < size_t{1} << (2 * k)) {
    engine.completionSlots.resize(size_t{1} << (2 * k), 0);
  }
  uint32_t* slots = engine.completionSlots.data();
  if (!direct) clearRowTable(engine.completionIndex);
  uint32_t rowCount = 0;
  completionTotal = 0;
  // When every member is tied, the ways are the base patterns themselves
  // but the one all tied: distinct already, in their order.
  const bool everyMember = tieCount == engine.memberCount;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    const int8_t* base = engine.basePattern(b);
    // The candidate row is built in the next free place. If it turns out all tied or a duplicate,
    // rowCount stays and the next base pattern overwrites it.
    int8_t* row = engine.completionRows.data() + size_t{rowCount} * width;
    uint64_t preferred = 0, tied = 0;
    if (masks) {
      tied = engine.baseTied[b] & tieMask;
      // Ballots that decide none of these positions are left out of completionTotal too, so the
      // shares of the remaining ways still add up to one.
      if (tied == tieMask) continue;
      preferred = engine.basePreferred[b] & tieMask;
    } else {
      bool allTied = true;
      for (uint32_t i = 0; i < tieCount; ++i) {
        row[i] = base[tie[i]];
        allTied &= row[i] == 0;
      }
      if (allTied) continue;
    }
    const uint32_t count = engine.basePatternCounts[b];
    completionTotal += count;
    if (direct && !everyMember) {
      uint32_t& slot = slots[preferred | tied << k];
      if (slot != 0) {
        engine.completionCounts[slot - 1] += count;
        continue;
      }
      // Slots hold the row number plus one, which leaves zero to mean empty.
      slot = rowCount + 1;
    } else if (!everyMember) {
      const uint64_t hash = masks ? maskHash(preferred, tied) : hashRow(row, tieCount);
      const uint32_t found = findRow(engine.completionIndex, hash, [&](uint32_t r) {
        if (masks) return completionPreferred[r] == preferred && completionTied[r] == tied;
        return std::memcmp(engine.completionRows.data() + size_t{r} * width, row, tieCount) == 0;
      });
      if (found != noEntry) {
        engine.completionCounts[found] += count;
        continue;
      }
      // The table numbers its entries in the order they are appended, so this must happen once for
      // each row kept, to stay equal to rowCount.
      appendRow(engine.completionIndex, hash);
    }
    if (masks) {
      for (uint32_t i = 0; i < tieCount; ++i) row[i] = base[tie[i]];
    }
    completionPreferred[rowCount] = preferred;
    completionTied[rowCount] = tied;
    uint32_t ties = 0;
    uint8_t beaten = 0;
    for (uint32_t i = 0; i < tieCount; ++i) {
      ties += row[i] == 0;
      // A -1 means the member is preferred to the distinguished candidate, and one such position
      // is enough to make the row beaten.
      beaten |= row[i] == -1;
    }
    engine.completionTies[rowCount] = ties;
    engine.completionBeaten[rowCount] = beaten;
    engine.completionCounts[rowCount] = count;
    ++rowCount;
  }
  if (direct && !everyMember) {
    // The table has to be all zero for the next call. Clearing just the slots of the rows found
    // avoids sweeping all 4^k of them.
    for (uint32_t r = 0; r < rowCount; ++r) slots[completionPreferred[r] | completionTied[r] << k] = 0;
  }
  if (rowCount > 0) return rowCount;

  // No ballot decides any tie position: each member preferred alone, or the
  // distinguished candidate preferred to all, equally likely.
  for (uint32_t j = 0; j <= tieCount; ++j) {
    int8_t* row = engine.completionRows.data() + size_t{j} * width;
    // With two tied positions the rows are (-1, 0), (0, -1) and (1, 1), each with count 1 of a
    // total of 3. Each has fewer ties than before, so completion still makes progress.
    for (uint32_t i = 0; i < tieCount; ++i) row[i] = j == tieCount ? 1 : (i == j ? -1 : 0);
    if (masks) {
      completionPreferred[j] = j == tieCount ? 0 : uint64_t{1} << tie[j];
      completionTied[j] = 0;
      // A member preferred alone leaves the other tie positions tied; the last row, j == tieCount,
      // has no bit in either mask.
      for (uint32_t i = 0; i < tieCount; ++i) completionTied[j] |= j == tieCount || i == j ? 0 : uint64_t{1} << tie[i];
    }
    engine.completionTies[j] = j == tieCount ? 0 : tieCount - 1;
    engine.completionBeaten[j] = j == tieCount ? 0 : 1;
    engine.completionCounts[j] = 1;
  }
  completionTotal = tieCount + 1;
  return tieCount + 1;
}

}  // namespace

// Replaces the chosen pattern and the later ones with the same tie positions. Entries before
// `chosen` are not looked at, so the caller has to pick the lowest index with that tie set, as
// findMostTied does.
void completeCohort(Engine& engine, uint32_t chosen, bool unbeatenOnly) {
  const uint32_t k = engine.memberCount, width = engine.patternRowWidth;
  const uint32_t level = engine.patternTies[chosen];
  // The cohort is gathered from `chosen` onward, so it can't have more members than there are
  // entries from there to the end.
  growCohort(engine, engine.patternCount - chosen);

  uint32_t* tie = engine.tiePositions.data();
  uint32_t* decided = engine.decidedPositions.data();
  uint32_t tieCount = 0, decidedCount = 0;
  const int8_t* chosenRow = engine.pattern(chosen);
  for (uint32_t p = 0; p < k; ++p) {
    if (chosenRow[p] == 0) {
      tie[tieCount++] = p;
    } else {
      // Cohort rows hold the decided positions packed together, in the order of decidedPositions;
      // they are spread out again when the new rows are written.
      engine.cohortRows[decidedCount] = chosenRow[p];
      decided[decidedCount++] = p;
    }
  }
  engine.cohortWeights[0] = engine.patternWeights[chosen];
  engine.cohortIndexes[0] = chosen;
  uint32_t m = 1;

  // The patterns with exactly the same tie positions join the chosen one.
  const bool masks = usesMasks(engine);
  if (masks) engine.cohortPreferred[0] = engine.patternPreferred[chosen];
  for (uint32_t o = nextWithTies(engine, chosen + 1, level, unbeatenOnly); o != noEntry;
       o = nextWithTies(engine, o + 1, level, unbeatenOnly)) {
    const int8_t* row = engine.pattern(o);
    if (masks) {
      // An equal number of ties does not mean equal positions: masks 011 and 101 both have two
      // ties but belong to different cohorts.
      if (engine.patternTied[o] != engine.patternTied[chosen]) continue;
      engine.cohortPreferred[m] = engine.patternPreferred[o];
    } else {
      bool sameTies = true;
      for (uint32_t i = 0; i < tieCount && sameTies; ++i) sameTies = row[tie[i]] == 0;
      if (!sameTies) continue;
    }
    int8_t* cohortRow = engine.cohortRows.data() + size_t{m} * width;
    for (uint32_t j = 0; j < decidedCount; ++j) cohortRow[j] = row[decided[j]];
    engine.cohortWeights[m] = engine.patternWeights[o];
    engine.cohortIndexes[m] = o;
    ++m;
  }

  uint32_t completionTotal = 0;
  const uint32_t rowCount =
      buildCompletionRows(engine, tieCount, masks ? engine.patternTied[chosen] : 0, completionTotal);
  // The m members leave and at most m * rowCount rows arrive, hence the bound. Growing now means
  // that no row, mask or tie index storage has to be enlarged while rows are being appended.
  growWorkingList(engine, uint64_t{engine.patternCount} + uint64_t{m} * (rowCount - 1));
  growIndexes(engine);

  // The last entry moves into each member's slot; nothing else shifts.
  for (uint32_t i = m; i-- > 0;) {
    const uint32_t last = --engine.patternCount;
    removeRow(engine.patternIndex, engine.cohortIndexes[i]);
    // The member's bits must go before movePattern overwrites its tie count.
    unindexPattern(engine, engine.cohortIndexes[i]);
    if (engine.cohortIndexes[i] != last) movePattern(engine, last, engine.cohortIndexes[i]);
  }
  const uint32_t reduced = engine.patternCount;
  const double total = static_cast<double>(completionTotal);

  // A completion that equals an entry from before this completion adds its
  // share there. Patterns are distinct, so at most one entry can match, and
  // none appended in this completion can.
  uint32_t append = reduced;
  for (uint32_t u = 0; u < m; ++u) {
    const int8_t* cohortRow = engine.cohortRows.data() + size_t{u} * width;
    const double weight = engine.cohortWeights[u];
    uint8_t cohortBeaten = 0;
    for (uint32_t j = 0; j < decidedCount; ++j) cohortBeaten |= cohortRow[j] == -1;

    for (uint32_t w = 0; w < rowCount; ++w) {
      // A weight of 6 over ways with counts 2 and 1 gives shares of 4 and 2.
      const double share = static_cast<double>(engine.completionCounts[w]) * weight / total;
      const int8_t* completion = engine.completionRows.data() + size_t{w} * width;
      int8_t* row = engine.pattern(append);
      uint64_t hash, preferred = 0, tied = 0;
      uint32_t match;
      if (masks) {
        // The two masks cover disjoint positions, decided and tied, so OR joins them without loss.
        // Ties can come only from the completion, as the decided positions have none.
        preferred = engine.cohortPreferred[u] | engine.completionPreferred[w];
        tied = engine.completionTied[w];
        hash = maskHash(preferred, tied);
        match = findRow(engine.patternIndex, hash, [&](uint32_t v) {
          return engine.patternPreferred[v] == preferred && engine.patternTied[v] == tied;
        });
      } else {
        // Without masks the row's bytes are the search key, so they are written at the end of the
        // list before it is known whether the row stays there.
        for (uint32_t i = 0; i < tieCount; ++i) row[tie[i]] = completion[i];
        for (uint32_t j = 0; j < decidedCount; ++j) row[decided[j]] = cohortRow[j];
        hash = hashRow(row, k);
        match = findRow(engine.patternIndex, hash, [&](uint32_t v) {
          return std::memcmp(engine.pattern(v), row, k) == 0;
        });
      }
      if (match != noEntry) {
        // The matching entry keeps its row, so its tie count and index entries still hold and only
        // the weight changes.
        engine.patternWeights[match] += share;
        continue;
      }
      // With masks the bytes are written only for rows that are really appended.
      if (masks) {
        for (uint32_t i = 0; i < tieCount; ++i) row[tie[i]] = completion[i];
        for (uint32_t j = 0; j < decidedCount; ++j) row[decided[j]] = cohortRow[j];
        engine.patternPreferred[append] = preferred;
        engine.patternTied[append] = tied;
      }
      // The hash index gives the new entry its next number, which equals `append` because the
      // removals above took the same entries out of both.
      appendRow(engine.patternIndex, hash);
      engine.patternWeights[append] = share;
      engine.patternTies[append] = engine.completionTies[w];
      engine.patternBeaten[append] = engine.completionBeaten[w] | cohortBeaten;
      indexPattern(engine, append);
      ++append;
    }
  }
  // patternCount stays at the reduced length until all rows are in.
  engine.patternCount = append;
}

// Only `preferred` is multiplied, so swapping the two masks generally changes the hash. Entries
// are stored and looked up by this value, so a change of formula must reach both sides at once.
uint64_t maskHash(uint64_t preferred, uint64_t tied) {
  uint64_t h = preferred * 0x9E3779B97F4A7C15ull ^ tied;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

// Must give the same hash as completeCohort and the seeding functions use for an equal row; the
// self-check compares stored hashes with this one.
uint64_t patternHash(const Engine& engine, const int8_t* row) {
  const uint32_t k = engine.memberCount;
  if (!usesMasks(engine)) return hashRow(row, k);
  uint64_t preferred = 0, tied = 0;
  for (uint32_t p = 0; p < k; ++p) {
    preferred |= uint64_t{row[p] == -1} << p;
    tied |= uint64_t{row[p] == 0} << p;
  }
  return maskHash(preferred, tied);
}

// Empties both indexes for a new list. Only the tie index groups in use are zeroed, so
// tieIndexWords is reset after the fill and not before.
void startWorkingList(Engine& engine) {
  clearRowTable(engine.patternIndex);
  std::fill_n(engine.tieIndex.begin(), size_t{engine.tieIndexWords} * tieIndexStride(engine), 0);
  engine.tieIndexWords = 0;
  engine.maskSeededEntries = 0;
}

// The mask width and member limit tested here are those completeMaskList requires, so a list
// seeded this way can go through it without rows or indexes.
bool seedsWorkingListByMasks(const Engine& engine) {
  return engine.seedsByMasks && engine.maskListFirst && usesMasks(engine) && engine.memberCount <= directWayMembers;
}

// Entry i gets the same masks in the base list and the working list, so the two must correspond
// index by index. Neither index is updated here.
void seedEntryMasks(Engine& engine, uint32_t i, uint64_t preferred, uint64_t tied) {
  growIndexes(engine);
  if (engine.basePreferred.size() < engine.baseCapacity) {
    engine.basePreferred.resize(engine.baseCapacity);
    engine.baseTied.resize(engine.baseCapacity);
  }
  engine.basePreferred[i] = engine.patternPreferred[i] = preferred;
  engine.baseTied[i] = engine.patternTied[i] = tied;
}

// Call it for i = 0, 1, 2 and so on, since appendRow numbers entries by arrival. The tie count and
// beaten mark of entry i must be set already, because indexPattern reads them.
void seedWorkingEntry(Engine& engine, uint32_t i, uint64_t preferred, uint64_t tied) {
  seedEntryMasks(engine, i, preferred, tied);
  appendRow(engine.patternIndex, maskHash(preferred, tied));
  indexPattern(engine, i);
}

// Turns a list seeded by masks alone into a full one, deriving rows, tie counts, beaten marks and
// both indexes. Weights are left as they are. With maskSeededEntries at zero it does nothing, so
// completePatterns can call it on a fully seeded list.
void finishWorkingList(Engine& engine) {
  const uint32_t k = engine.memberCount;
  for (uint32_t i = 0; i < engine.maskSeededEntries; ++i) {
    std::memcpy(engine.pattern(i), engine.basePatterns.data() + size_t{i} * engine.patternRowWidth, k);
    // A tied mask of 101 has two bits set and so gives two ties.
    engine.patternTies[i] = static_cast<uint32_t>(__builtin_popcountll(engine.patternTied[i]));
    engine.patternBeaten[i] = engine.patternPreferred[i] != 0;
    appendRow(engine.patternIndex, maskHash(engine.patternPreferred[i], engine.patternTied[i]));
    indexPattern(engine, i);
  }
  // Back to zero so that a second call can't append the same entries to the index again.
  engine.maskSeededEntries = 0;
}

// Derives the masks from the row bytes, which must be in place before the call.
void seedWorkingEntry(Engine& engine, uint32_t i) {
  const uint32_t k = engine.memberCount;
  const int8_t* row = engine.pattern(i);
  if (usesMasks(engine)) {
    uint64_t preferred = 0, tied = 0;
    for (uint32_t p = 0; p < k; ++p) {
      preferred |= uint64_t{row[p] == -1} << p;
      tied |= uint64_t{row[p] == 0} << p;
    }
    seedWorkingEntry(engine, i, preferred, tied);
    return;
  }
  growIndexes(engine);
  appendRow(engine.patternIndex, hashRow(row, k));
  indexPattern(engine, i);
}

// Finds the lowest entry from `from` on with exactly `level` ties, testing a whole group per step.
uint32_t nextWithTies(const Engine& engine, uint32_t from, uint32_t level, bool unbeatenOnly) {
  const uint32_t stride = tieIndexStride(engine), beaten = engine.patternRowWidth + 1;
  const uint64_t* groups = engine.tieIndex.data();
  for (uint32_t w = from / maskWidth; w < engine.tieIndexWords; ++w) {
    const uint64_t* words = groups + size_t{w} * stride;
    uint64_t bits = words[level] & (unbeatenOnly ? ~words[beaten] : ~uint64_t{0});
    // Drops the entries before `from` in the first group: with a maskWidth of 64, from = 70 clears
    // bits 0 to 5 of group 1.
    if (w == from / maskWidth) bits &= ~uint64_t{0} << (from % maskWidth);
    if (bits != 0) {
      const uint32_t i = w * maskWidth + static_cast<uint32_t>(__builtin_ctzll(bits));
      // Hits come in rising order, so if this one lies past the list's end, no later one could lie
      // within it.
      return i < engine.patternCount ? i : noEntry;
    }
  }
  return noEntry;
}

uint32_t findMostTied(const Engine& engine, uint32_t start, uint32_t& level, bool unbeatenOnly) {
  const uint32_t found = nextWithTies(engine, start, level, unbeatenOnly);
  if (found != noEntry) return found;
  // None has `level` ties any more, nor more anywhere: the lowest with the
  // most is the first of the next count down that any has.
  for (uint32_t fewer = level; fewer-- > 1;) {
    // Starts from index 0 because `start` applies only to the level already being scanned.
    const uint32_t chosen = nextWithTies(engine, 0, fewer, unbeatenOnly);
    if (chosen != noEntry) {
      level = fewer;
      return chosen;
    }
  }
  level = 0;
  return noEntry;
}

void completePatterns(Engine& engine) {
  finishWorkingList(engine);
  uint32_t start = 0, level = engine.memberCount;
  for (;;) {
    // Beaten patterns are passed over and may keep their ties. The loop ends because each
    // replacement has fewer ties than the pattern it came from.
    const uint32_t chosen = findMostTied(engine, start, level, true);
    if (chosen == noEntry) return;
    completeCohort(engine, chosen, true);
    // Resumes at the same index, not the next, because the entry moved into that slot may have the
    // same number of ties. Nothing earlier can: moved entries land at `chosen` or later, and new
    // rows have fewer ties.
    start = chosen;
  }
}

namespace {

// Room for `entries` in the mask list, twice that when it grows.
void growMaskList(Engine& engine, size_t entries) {
  // The size of maskListWeights stands for all three arrays, so they must be resized together.
  if (engine.maskListWeights.size() >= entries) return;
  engine.maskListPreferred.resize(2 * entries);
  engine.maskListTied.resize(2 * entries);
  engine.maskListWeights.resize(2 * entries);
}

uint32_t maskSlot(const Engine& engine, uint32_t i) {
  return static_cast<uint32_t>(engine.maskListPreferred[i] | engine.maskListTied[i] << engine.memberCount);
}

// The lowest mask list entry from `from` on that is open with `level` ties, or noEntry.
uint32_t nextOpen(const Engine& engine, uint32_t from, uint32_t level) {
  uint32_t found = noEntry;
  // The open list is not sorted, since moves rewrite its elements in place, so all of it is
  // searched for the lowest index.
  for (const uint32_t i : engine.maskListOpen) {
    if (i >= from && i < found && static_cast<uint32_t>(__builtin_popcountll(engine.maskListTied[i])) == level) {
      found = i;
    }
  }
  return found;
}

// The ways of the tie positions `tieMask`, as buildCompletionRows finds
// them: in order of first appearance in the base list, all-tied ones left
// out. The ways of any wider set of positions, narrowed, give the same rows
// in the same order (a row first appears with the first wider way that
// narrows to it), so they come from the shortest list at hand.
void makeMaskWays(Engine& engine, uint64_t tieMask) {
  // The stamp shows that these ways were already made in the current run, even if there turned out
  // to be none.
  if (engine.maskWayRun[tieMask] == engine.maskListRun) return;
  const uint32_t k = engine.memberCount;
  uint32_t wider = noEntry, sourceCount = engine.basePatternCount;
  for (const uint32_t made : engine.maskWaySets) {
    // Narrowing loses no ballots: a way missing from the wider list was tied on all its positions,
    // hence on these too.
    if ((made & tieMask) == tieMask && engine.maskWayCount[made] < sourceCount) {
      wider = made;
      sourceCount = engine.maskWayCount[made];
    }
  }
  const uint32_t first = engine.maskWayEnd;
  // Sized for the worst case before `ways` is taken, because the lambda writes through that
  // pointer while the wider set is read from the same array.
  if (engine.maskWays.size() < size_t{first} + sourceCount) engine.maskWays.resize(2 * (size_t{first} + sourceCount));
  CompletionWay* ways = engine.maskWays.data();
  uint32_t* slots = engine.completionSlots.data();
  uint32_t end = first, total = 0;
  auto add = [&](uint64_t preferred, uint64_t tied, uint32_t count) {
    preferred &= tieMask;
    tied &= tieMask;
    // Narrowing can leave a way undecided: preferred 001 with tied 110, cut down to the positions
    // 110, is all tied and drops out.
    if (tied == tieMask) return;
    total += count;
    uint32_t& slot = slots[preferred | tied << k];
    if (slot != 0) {
      ways[slot - 1].count += count;
      return;
    }
    slot = end + 1;
    ways[end++] = {preferred, tied, count};
  };
  if (wider == noEntry) {
    for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
      add(engine.basePreferred[b], engine.baseTied[b], engine.basePatternCounts[b]);
    }
  } else {
    const uint32_t from = engine.maskWayFirst[wider];
    for (uint32_t w = from; w < from + sourceCount; ++w) add(ways[w].preferred, ways[w].tied, ways[w].count);
  }
  // Leaves the shared slot table all zero for the next set of positions.
  for (uint32_t w = first; w < end; ++w) slots[ways[w].preferred | ways[w].tied << k] = 0;
  engine.maskWayEnd = end;
  engine.maskWayFirst[tieMask] = first;
  engine.maskWayCount[tieMask] = end - first;
  engine.maskWayTotal[tieMask] = total;
  engine.maskWayRun[tieMask] = engine.maskListRun;
  engine.maskWaySets.push_back(static_cast<uint32_t>(tieMask));
}

// completeCohort on the mask list, for an unbeaten pattern: its decided
// positions all rank the distinguished candidate first, so no other distinct
// pattern shares its ties and it completes alone.
void completeMaskEntry(Engine& engine, uint32_t chosen) {
  const uint32_t k = engine.memberCount;
  const uint64_t tieMask = engine.maskListTied[chosen];
  makeMaskWays(engine, tieMask);
  const uint32_t wayCount = engine.maskWayCount[tieMask];
  const uint32_t tieCount = static_cast<uint32_t>(__builtin_popcountll(tieMask));
  // An upper bound, as it ignores both the entry about to leave and the ways that merge with
  // existing entries.
  const size_t most = size_t{engine.maskListCount} + (wayCount > 0 ? wayCount : tieCount + 1);
  growMaskList(engine, most);
  uint32_t* slots = engine.maskListSlots.data();
  std::vector<uint32_t>& open = engine.maskListOpen;

  // The last entry moves into the chosen one's slot.
  const double weight = engine.maskListWeights[chosen];
  // The slot is found from the entry's own masks, so it must be cleared before the last entry
  // overwrites them.
  slots[maskSlot(engine, chosen)] = 0;
  open.erase(std::find(open.begin(), open.end(), chosen));
  const uint32_t last = --engine.maskListCount;
  if (chosen != last) {
    engine.maskListPreferred[chosen] = engine.maskListPreferred[last];
    engine.maskListTied[chosen] = engine.maskListTied[last];
    engine.maskListWeights[chosen] = engine.maskListWeights[last];
    slots[maskSlot(engine, chosen)] = chosen + 1;
    const auto moved = std::find(open.begin(), open.end(), last);
    // The moved entry is in the open list only if it is unbeaten and has ties; otherwise there is
    // no reference to renumber.
    if (moved != open.end()) *moved = chosen;
  }

  const double total = static_cast<double>(wayCount > 0 ? engine.maskWayTotal[tieMask] : tieCount + 1);
  auto add = [&](uint64_t preferred, uint64_t tied, uint32_t count) {
    const double share = static_cast<double>(count) * weight / total;
    // The chosen pattern prefers no member, so the way's masks are already those of the whole new
    // pattern.
    uint32_t& slot = slots[preferred | tied << k];
    if (slot != 0) {
      engine.maskListWeights[slot - 1] += share;
      return;
    }
    const uint32_t append = engine.maskListCount++;
    engine.maskListPreferred[append] = preferred;
    engine.maskListTied[append] = tied;
    engine.maskListWeights[append] = share;
    slot = append + 1;
    // Only an unbeaten pattern with ties left needs another completion.
    if (preferred == 0 && tied != 0) open.push_back(append);
  };
  const CompletionWay* ways = engine.maskWays.data() + engine.maskWayFirst[tieMask];
  for (uint32_t w = 0; w < wayCount; ++w) add(ways[w].preferred, ways[w].tied, ways[w].count);
  if (wayCount > 0) return;
  // No ballot decides any tie position: as buildCompletionRows falls back.
  for (uint64_t bits = tieMask; bits != 0; bits &= bits - 1) add(bits & (~bits + 1), tieMask & ~(bits & (~bits + 1)), 1);
  add(0, 0, 1);
}

}  // namespace

// Returns false, with nothing changed, when the masks or the member limit rule this method out.
// Otherwise the result is left in the mask list arrays, and the working list stays as it was. Only
// masks and weights are read, so a list seeded by masks needs no finishWorkingList first.
bool completeMaskList(Engine& engine) {
  const uint32_t k = engine.memberCount;
  if (!usesMasks(engine) || k > directWayMembers) return false;
  const size_t slotCount = size_t{1} << (2 * k);
  if (engine.maskListSlots.size() < slotCount) engine.maskListSlots.resize(slotCount, 0);
  if (engine.completionSlots.size() < slotCount) engine.completionSlots.resize(slotCount, 0);
  if (engine.maskWayRun.size() < size_t{1} << k) {
    engine.maskWayFirst.resize(size_t{1} << k);
    engine.maskWayCount.resize(size_t{1} << k);
    engine.maskWayTotal.resize(size_t{1} << k);
    engine.maskWayRun.resize(size_t{1} << k, 0);
  }
  // Raising the run number makes all stored ways stale without clearing them. Zero marks sets
  // never made, so when the counter wraps, the stamps are wiped and numbering restarts at 1.
  if (++engine.maskListRun == 0) {
    std::fill(engine.maskWayRun.begin(), engine.maskWayRun.end(), 0);
    engine.maskListRun = 1;
  }
  engine.maskWayEnd = 0;
  engine.maskWaySets.clear();
  const uint32_t count = engine.patternCount;
  growMaskList(engine, count);
  engine.maskListOpen.clear();
  for (uint32_t i = 0; i < count; ++i) {
    engine.maskListPreferred[i] = engine.patternPreferred[i];
    engine.maskListTied[i] = engine.patternTied[i];
    engine.maskListWeights[i] = engine.patternWeights[i];
    // Slots hold index plus one. Two equal patterns would share a slot, so this relies on the
    // working list being distinct.
    engine.maskListSlots[maskSlot(engine, i)] = i + 1;
    if (engine.patternPreferred[i] == 0 && engine.patternTied[i] != 0) engine.maskListOpen.push_back(i);
  }
  engine.maskListCount = count;

  // The order of completePatterns: the most ties first, the lowest index
  // among equals, resuming where the last one stood.
  uint32_t start = 0, level = k;
  for (;;) {
    uint32_t chosen = nextOpen(engine, start, level);
    for (uint32_t fewer = level; chosen == noEntry && fewer-- > 1;) {
      chosen = nextOpen(engine, 0, fewer);
      level = fewer;
    }
    if (chosen == noEntry) break;
    completeMaskEntry(engine, chosen);
    start = chosen;
  }
  // Empties the slots still in use, as the next run expects a table of zeros.
  for (uint32_t i = 0; i < engine.maskListCount; ++i) engine.maskListSlots[maskSlot(engine, i)] = 0;
  return true;
}
