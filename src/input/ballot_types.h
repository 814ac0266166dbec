// Merging equivalent ballots into weighted ballot types.
#pragma once

#include <cstdint>
#include <vector>

#include "input/data_file.h"
#include "input/row_table.h"

// Two rows are equivalent exactly when their dense rankings (each rank
// replaced by the number of distinct smaller ranks on the row) are equal, so
// a hash of the dense form finds a ballot's type in expected constant time.
// Most ballots repeat the row of their type's first ballot exactly, so a
// second table, by that row as read, finds them without ranking the row.
struct BallotTypeIndex {
  uint32_t candidateCount = 0;
  std::vector<uint32_t> denseRows;  // one dense row per type
  RowTable denseIndex;              // the types by their dense rows
  RowTable firstRowIndex;           // the types by their first ballots' rows, as read
  std::vector<uint32_t> dense, sorted;  // scratch for the row being looked up
};

void startBallotTypes(BallotTypeIndex& index, Election& election);

// Adds one ballot: a new type (its row copied as read) or one more ballot of
// the first equivalent type.
void addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row);

