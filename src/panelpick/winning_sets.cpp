// Winning sets in lexicographic order, and the binomial numbers that give any
// winning or candidate set's index from its members, and so its links.
#include <algorithm>

#include "panelpick/pick_run.h"

namespace {

// Takes from the last index, `count - 1`, the number of sets that come later in lexicographic
// order, one binomial per member. `members` must be ascending. With 5 candidates and pairs, count
// is 10 and {1, 3} gives 9 - C(3,2) - C(1,1) = 5, after 01, 02, 03, 04 and 12.
uint32_t indexOfSet(const PickRun& run, const uint32_t* members, uint32_t size, uint32_t count) {
  const uint32_t c = run.candidateCount, width = run.seatCount + 2;
  uint32_t index = count - 1;
  for (uint32_t t = 0; t < size; ++t) index -= run.binomialTable[size_t{c - 1 - members[t]} * width + (size - t)];
  return index;
}

}  // namespace

void enumerateWinningSets(PickRun& run) {
  const uint32_t m = run.seatCount, c = run.candidateCount;
  run.winningSetList.assign(size_t{run.winningSetCount} * m, 0);
  for (uint32_t i = 0; i < m; ++i) run.winningSetList[i] = i;
  for (uint32_t w = 1; w < run.winningSetCount; ++w) {
    uint32_t* row = run.winningSetList.data() + size_t{w} * m;
    std::copy(row - m, row, row);
    advanceSet(row, m, c);
  }
  buildBinomialTable(run);
  // Assigning an empty vector lets the list's memory go; clear() would keep its capacity.
  run.setList = std::vector<uint32_t>();
}

void buildBinomialTable(PickRun& run) {
  const uint32_t m = run.seatCount, c = run.candidateCount;
  run.binomialTable.assign(size_t{c} * (m + 2), 0);
  for (uint32_t n = 0; n < c; ++n) {
    // Column m + 1 serves candidate sets, which have one member more than winning sets.
    for (uint32_t k = 0; k <= m + 1; ++k) run.binomialTable[size_t{n} * (m + 2) + k] = binomial(n, k);
  }
}

uint32_t indexOfWinningSet(const PickRun& run, const uint32_t* members) {
  return indexOfSet(run, members, run.seatCount, run.winningSetCount);
}

uint32_t indexOfCandidateSet(const PickRun& run, const uint32_t* members) {
  return indexOfSet(run, members, run.seatCount + 1, run.setCount);
}
