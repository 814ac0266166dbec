// Ballot types: the distinct orders of preference in order of first
// appearance, each with the number of ballots behind it.
#include "input/ballot_types.h"

#include <algorithm>
#include <bit>

#include "platform/open_table.h"

namespace {

// Merges ballots that express the same order even when their numbers differ, by reducing each row
// to dense ranks and looking those up by hash. addBallot can first try the raw row in a second
// table, which saves the ranking. The append functions skip the lookup and leave the slot tables
// as they were, so reindexBallotTypes must run before types they added can be found. A type's
// number is its position in the weights, the hashes and, times the candidate count, the rows.
constexpr uint64_t hashFactor = 0x9E3779B97F4A7C15ull;

// Two ranks a step: the multiplications of one row overlap.
uint64_t hashRanks(const uint32_t* ranks, uint32_t count) {
  uint64_t a = hashFactor ^ count, b = 0xFF51AFD7ED558CCDull;
  uint32_t i = 0;
  for (; i + 1 < count; i += 2) {
    a = (a ^ ranks[i]) * hashFactor;
    b = (b ^ ranks[i + 1]) * 0xC4CEB9FE1A85EC53ull;
  }
  if (i < count) a = (a ^ ranks[i]) * hashFactor;
  const uint64_t h = (a ^ std::rotl(b, 31)) * 0xFF51AFD7ED558CCDull;
  // Multiplication carries changes only towards higher bits, so the high half is folded into the
  // low one; the high half itself, which tag uses, stays as it is.
  return h ^ (h >> 32);
}

uint64_t tag(uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }
// Storing type + 1 leaves 0 free to mean an empty slot: type 4 with hash 0xABCD123400000007
// becomes 0xABCD123400000005.
uint64_t slotFor(uint64_t hash, uint32_t type) { return tag(hash) | (type + 1); }
uint32_t slotType(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

// Ranks below 64, as written ballots have them, rank by a bit mask of the
// ranks present; others by sorting the row.
void denseRanking(uint32_t n, const uint32_t* row, uint32_t* dense, std::vector<uint32_t>& sorted) {
  uint64_t present = 0;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = row[i] + 1;  // unranked wraps to 0, below every rank
    largest = std::max(largest, r);
    // Ranks too large for the mask wrap around here, which does no harm: largest then sends the
    // row to the sort below and the mask goes unused.
    present |= uint64_t{1} << (r & 63);
  }
  if (largest < 64) {
    // Bit r + 1 stands for rank r, bit 0 for unranked, which counts last.
    const bool anyUnranked = (present & 1) != 0;
    present &= ~uint64_t{1};
    // Needs no initial values, since only entries whose bit was present are read, and each of
    // those is set first.
    uint32_t denseOf[64];
    uint32_t distinct = 0;
    // Clearing the lowest bit each time visits the ranks in ascending order. The row 5, 2,
    // unranked, 5 sets bits 6, 3 and 0; rank 2 becomes 0, rank 5 becomes 1, unranked becomes 2,
    // and the dense row is 1, 0, 2, 1.
    for (; present != 0; present &= present - 1) denseOf[std::countr_zero(present)] = distinct++;
    if (anyUnranked) denseOf[0] = distinct;
    for (uint32_t i = 0; i < n; ++i) dense[i] = denseOf[(row[i] + 1) & 63];
    return;
  }
  // Unranked is the largest value and sorts last, so this path numbers ranks as the mask does. If
  // they differed, one order could become two types.
  sorted.assign(row, row + n);
  std::sort(sorted.begin(), sorted.end());
  const auto distinctEnd = std::unique(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < n; ++i) {
    dense[i] = static_cast<uint32_t>(std::lower_bound(sorted.begin(), distinctEnd, row[i]) - sorted.begin());
  }
}

// The result stays in index.dense only until the next row is ranked there.
void denseRanking(BallotTypeIndex& index, const uint32_t* row) {
  denseRanking(index.candidateCount, row, index.dense.data(), index.sorted);
}

// Works from the stored hashes alone, where a hash's position is its type number, so no row is
// read or hashed again.
void rehash(std::vector<uint64_t>& slots, const std::vector<uint64_t>& hashes, size_t slotCount) {
  rebuildSlots(slots, slotCount, static_cast<uint32_t>(hashes.size()),
               [&](uint32_t t) { return SlotEntry<uint64_t>{hashes[t], slotFor(hashes[t], t)}; });
}

// The slot of the type with this dense row, or the empty slot it would take.
size_t findDense(const BallotTypeIndex& index, const uint32_t* dense, uint64_t hash) {
  const uint32_t n = index.candidateCount;
  return probeSlots(index.slots, hash, [&](uint64_t slot) {
    // The tag comes with the slot and rules out most other types cheaply; equal tags prove
    // nothing, so the dense rows decide.
    return tag(slot) == tag(hash) && std::equal(dense, dense + n, index.denseRows.begin() + size_t{slotType(slot)} * n);
  });
}

// The slot of the row table where this row's hash goes, unless the row is
// some type's first row (then that type's slot).
size_t findRow(const BallotTypeIndex& index, const Election& election, const uint32_t* row, uint64_t hash) {
  const uint32_t n = index.candidateCount;
  return probeSlots(index.rowSlots, hash, [&](uint64_t slot) {
    const uint32_t t = slotType(slot);
    return tag(slot) == tag(hash) && index.rowHashes[t] == hash && std::equal(row, row + n, election.ballotType(t));
  });
}

// Both slots must come from lookups made since the tables last changed, as an insertion or a
// rehash may fill or move them. Without byFirstRow, rowHash and rowSlot are ignored.
void appendType(BallotTypeIndex& index, Election& election, const uint32_t* row, const uint32_t* dense, uint64_t hash,
                uint64_t rowHash, size_t slot, size_t rowSlot, uint32_t weight) {
  const uint32_t n = index.candidateCount;
  const uint32_t t = election.ballotTypeCount++;
  index.slots[slot] = slotFor(hash, t);
  index.typeHashes.push_back(hash);
  if (index.byFirstRow) {
    index.rowSlots[rowSlot] = slotFor(rowHash, t);
    index.rowHashes.push_back(rowHash);
  }
  index.denseRows.insert(index.denseRows.end(), dense, dense + n);
  election.ballotTypes.insert(election.ballotTypes.end(), row, row + n);
  election.ballotTypeWeights.push_back(weight);
  // Keeps the tables at most half full, so a probe soon meets an empty slot: with 1024 slots, the
  // 513th type doubles them. The new hash is already stored by now, so the rebuild includes it.
  if (index.typeHashes.size() * 2 > index.slots.size()) {
    rehash(index.slots, index.typeHashes, index.slots.size() * 2);
    if (index.byFirstRow) rehash(index.rowSlots, index.rowHashes, index.rowSlots.size() * 2);
  }
}

}  // namespace

void startBallotTypes(BallotTypeIndex& index, Election& election) {
  // Resets the index's flags too, so a caller that wants byFirstRow changed must do it after this
  // call.
  index = BallotTypeIndex{};
  index.candidateCount = election.candidateCount;
  index.dense.resize(election.candidateCount);
  index.slots.assign(1024, 0);
  index.rowSlots.assign(1024, 0);
  election.ballotTypes.clear();
  election.ballotTypeWeights.clear();
  election.ballotTypeCount = 0;
}

// A row equal to a type's first row is found without ranking. Other spellings of the order go
// through the dense table: after the row 1, 2, the row 1, 3 also becomes 0, 1 and adds to the same
// weight, but is not entered in the row table.
uint32_t addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row) {
  const uint32_t n = index.candidateCount;
  const uint64_t rowHash = index.byFirstRow ? hashRanks(row, n) : 0;
  const size_t r = index.byFirstRow ? findRow(index, election, row, rowHash) : 0;
  if (index.byFirstRow && index.rowSlots[r] != 0) {
    const uint32_t t = slotType(index.rowSlots[r]);
    ++election.ballotTypeWeights[t];
    return t;
  }
  denseRanking(index, row);
  const uint64_t hash = hashRanks(index.dense.data(), n);
  const size_t s = findDense(index, index.dense.data(), hash);
  if (index.slots[s] != 0) {
    const uint32_t t = slotType(index.slots[s]);
    ++election.ballotTypeWeights[t];
    return t;
  }
  appendType(index, election, row, index.dense.data(), hash, rowHash, s, r, 1);
  return election.ballotTypeCount - 1;
}

// Merges a type from another index over the same candidates, reusing its dense row and hash. The
// other index must still keep its dense rows, which are read here without a check.
void addBallotType(BallotTypeIndex& index, Election& election, const BallotTypeIndex& from, const Election& fromTypes,
                   uint32_t type, uint32_t weight) {
  const uint32_t n = index.candidateCount;
  const uint32_t* dense = from.denseRows.data() + size_t{type} * n;
  const uint64_t hash = from.typeHashes[type];
  const size_t s = findDense(index, dense, hash);
  if (index.slots[s] != 0) {
    election.ballotTypeWeights[slotType(index.slots[s])] += weight;
    return;
  }
  // A first row of the other index's is nobody's here: its type is new.
  const uint32_t* row = fromTypes.ballotType(type);
  if (!index.byFirstRow) return appendType(index, election, row, dense, hash, 0, s, 0, weight);
  const uint64_t rowHash = from.byFirstRow ? from.rowHashes[type] : hashRanks(row, n);
  appendType(index, election, row, dense, hash, rowHash, s, findRow(index, election, row, rowHash), weight);
}

// Makes every ballot a type of its own, duplicates included. The dense row serves only for the
// hash and is not stored, hence the cleared flag, which tells denseRowOf to work it out again.
uint32_t appendBallot(BallotTypeIndex& index, Election& election, const uint32_t* row) {
  const uint32_t n = index.candidateCount;
  denseRanking(index, row);
  index.typeHashes.push_back(hashRanks(index.dense.data(), n));
  index.keepsDenseRows = false;
  election.ballotTypes.insert(election.ballotTypes.end(), row, row + n);
  election.ballotTypeWeights.push_back(1);
  return election.ballotTypeCount++;
}

// The caller must know that the type is new, since nothing is looked up and a duplicate would stay
// a separate type.
void appendBallotType(BallotTypeIndex& index, Election& election, const BallotTypeIndex& from, const Election& fromTypes,
                      uint32_t type, uint32_t weight) {
  const uint32_t n = index.candidateCount;
  const uint32_t* row = fromTypes.ballotType(type);
  const uint32_t* dense = index.dense.data();
  if (from.keepsDenseRows) {
    dense = from.denseRows.data() + size_t{type} * n;
  } else {
    denseRanking(index, row);
  }
  index.typeHashes.push_back(from.typeHashes[type]);
  index.denseRows.insert(index.denseRows.end(), dense, dense + n);
  // Row hashes must stay in step with the types, because reindexing takes the type number from the
  // position.
  if (index.byFirstRow) index.rowHashes.push_back(from.byFirstRow ? from.rowHashes[type] : hashRanks(row, n));
  election.ballotTypes.insert(election.ballotTypes.end(), row, row + n);
  election.ballotTypeWeights.push_back(weight);
  ++election.ballotTypeCount;
}

// The result points into the index or into scratch, so it may not outlast an append to the index
// or the next call with the same scratch.
const uint32_t* denseRowOf(const BallotTypeIndex& index, const Election& types, uint32_t type, DenseScratch& scratch) {
  const uint32_t n = index.candidateCount;
  if (index.keepsDenseRows) return index.denseRows.data() + size_t{type} * n;
  scratch.dense.resize(n);
  denseRanking(n, types.ballotType(type), scratch.dense.data(), scratch.sorted);
  return scratch.dense.data();
}

void reindexBallotTypes(BallotTypeIndex& index) {
  // Only ever grows: 3000 types need 6000 slots or more, so 1024 doubles to 8192.
  size_t slotCount = index.slots.size();
  while (index.typeHashes.size() * 2 > slotCount) slotCount *= 2;
  rehash(index.slots, index.typeHashes, slotCount);
  if (index.byFirstRow) rehash(index.rowSlots, index.rowHashes, slotCount);
}
