// Merging equivalent ballots into weighted ballot types.
#pragma once

#include <cstdint>
#include <vector>

#include "input/data_file.h"

// Two rows are equivalent exactly when their dense rankings (each rank
// replaced by the number of distinct smaller ranks on the row) are equal, so
// a hash of the dense form finds a ballot's type in expected constant time.
// Most ballots repeat the row of their type's first ballot exactly, so a
// second table, by that row as read, finds them without ranking the row.
// A slot holds the high half of its type's hash and the type index + 1 (0 =
// empty), so a probe reads a type's row only when the halves agree: unlike
// the engine's RowTable, whose slots hold indices alone, these are probed
// for millions of ballots, a batch at a time with their slots prefetched.
struct BallotTypeIndex {
  uint32_t candidateCount = 0;
  bool byFirstRow = true;  // keep the row table (a reader with a table of its own lines does without)
  std::vector<uint32_t> denseRows;  // one dense row per type
  std::vector<uint64_t> typeHashes, rowHashes;  // of the dense row, of the first ballot's row
  std::vector<uint64_t> slots, rowSlots;
  std::vector<uint32_t> dense, sorted;  // scratch for the row being looked up
};

void startBallotTypes(BallotTypeIndex& index, Election& election);

// Adds one ballot: a new type (its row copied as read) or one more ballot of
// the first equivalent type; returns the type.
uint32_t addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row);

// Adds `weight` ballots of type `type` of another index over the same
// candidates (the first ballot's row, its dense row and hashes come along):
// how ballots merged apart come together in order.
void addBallotType(BallotTypeIndex& index, Election& election, const BallotTypeIndex& from, const Election& fromTypes,
                   uint32_t type, uint32_t weight);

// Adds the ballot as a type of its own, without looking for an equivalent
// one: for ballots whose types are merged with others later, so that the
// index keeps no slots.
uint32_t appendBallot(BallotTypeIndex& index, Election& election, const uint32_t* row);

// Appends type `type` of another index, with `weight`, as a new type: the
// caller knows that none here is equivalent. reindexBallotTypes() then makes
// the index find the types appended.
void appendBallotType(BallotTypeIndex& index, Election& election, const BallotTypeIndex& from, const Election& fromTypes,
                      uint32_t type, uint32_t weight);
void reindexBallotTypes(BallotTypeIndex& index);

// Whether two types' dense rows (of indexes over the same candidates) are equal.
inline bool sameDenseRow(const BallotTypeIndex& a, uint32_t s, const BallotTypeIndex& b, uint32_t t) {
  const uint32_t n = a.candidateCount;
  const uint32_t* x = a.denseRows.data() + size_t{s} * n;
  const uint32_t* y = b.denseRows.data() + size_t{t} * n;
  for (uint32_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}
