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
struct BallotTypeIndex {
  uint32_t candidateCount = 0;
  std::vector<uint32_t> denseRows;  // one dense row per type
  std::vector<uint64_t> typeHashes, rowHashes;  // of the dense row, of the first ballot's row
  std::vector<uint32_t> slots, rowSlots;  // open addressing: type index + 1, 0 = empty
  std::vector<uint32_t> dense, sorted;  // scratch for the row being looked up
};

void startBallotTypes(BallotTypeIndex& index, Election& election);

// Adds one ballot: a new type (its row copied as read) or one more ballot of
// the first equivalent type.
void addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row);

