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
  std::vector<uint32_t> denseRows;  // one dense row per type; none in an index filled by appendBallot
  bool keepsDenseRows = true;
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
// index keeps no slots, and no dense rows, which a merge makes again from
// the rows where it needs them.
uint32_t appendBallot(BallotTypeIndex& index, Election& election, const uint32_t* row);

// Appends type `type` of another index, with `weight`, as a new type: the
// caller knows that none here is equivalent. reindexBallotTypes() then makes
// the index find the types appended.
void appendBallotType(BallotTypeIndex& index, Election& election, const BallotTypeIndex& from, const Election& fromTypes,
                      uint32_t type, uint32_t weight);
void reindexBallotTypes(BallotTypeIndex& index);

// Room to make a type's dense row again from its row.
struct DenseScratch {
  std::vector<uint32_t> dense, sorted;
};

// The type's dense row: the index's own, or made again in `scratch` where the
// index keeps none (valid until the scratch is used again).
const uint32_t* denseRowOf(const BallotTypeIndex& index, const Election& types, uint32_t type, DenseScratch& scratch);
