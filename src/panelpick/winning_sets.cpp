// Winning sets in lexicographic order and the links between every two that
// differ in one member, each carrying a strength from the table.
#include "panelpick/pick_run.h"

void enumerateWinningSets(PickRun& run) {
  const uint32_t m = run.seatCount;
  run.winningSetList.assign(size_t{run.winningSetCount} * m, 0);
  for (uint32_t i = 0; i < m; ++i) run.winningSetList[i] = i;
  for (uint32_t w = 1; w < run.winningSetCount; ++w) {
    uint32_t* row = run.winningSetList.data() + size_t{w} * m;
    std::copy(row - m, row, row);
    advanceSet(row, m, run.candidateCount);
  }
}

std::vector<uint32_t> buildBinomialTable(const PickRun& run) {
  const uint32_t c = run.candidateCount, m = run.seatCount;
  std::vector<uint32_t> table(size_t{c} * (m + 1), 0);
  for (uint32_t k = 1; k <= m; ++k) {
    for (uint32_t n = k - 1; n <= c - m + k - 1; ++n) table[size_t{n} * (m + 1) + k] = binomial(n, k);
  }
  return table;
}

uint32_t indexOfWinningSet(const PickRun& run, const std::vector<uint32_t>& binomialTable, const uint32_t* members) {
  const uint32_t c = run.candidateCount, m = run.seatCount;
  uint32_t index = run.winningSetCount - 1;
  for (uint32_t t = 0; t < m; ++t) index -= binomialTable[size_t{c - 1 - members[t]} * (m + 1) + (m - t)];
  return index;
}

void buildSetLinks(PickRun& run) {
  const uint32_t m = run.seatCount;
  const std::vector<uint32_t> binomialTable = buildBinomialTable(run);
  run.firstOutLink.assign(run.winningSetCount, -1);
  run.firstInLink.assign(run.winningSetCount, -1);
  run.setLinks.assign(size_t{m} * (m + 1) * run.setCount, SetLink{});

  std::vector<uint32_t> lacking(m + 1), without(m);
  int32_t next = 0;
  for (uint32_t s = 0; s < run.setCount; ++s) {
    const uint32_t* set = run.candidateSet(s);
    for (uint32_t l = 0; l <= m; ++l) {
      std::copy(set, set + l, without.begin());
      std::copy(set + l + 1, set + m + 1, without.begin() + l);
      lacking[l] = indexOfWinningSet(run, binomialTable, without.data());
    }
    for (uint32_t l = 0; l <= m; ++l) {
      const double strength = run.strengthTable[size_t{s} * (m + 1) + l];
      for (uint32_t k = 0; k <= m; ++k) {
        if (k == l) continue;
        SetLink& link = run.setLinks[next];
        link.from = static_cast<int32_t>(lacking[l]);
        link.to = static_cast<int32_t>(lacking[k]);
        link.strength = strength;
        link.nextOut = run.firstOutLink[lacking[l]];
        run.firstOutLink[lacking[l]] = next;
        link.nextIn = run.firstInLink[lacking[k]];
        run.firstInLink[lacking[k]] = next;
        ++next;
      }
    }
  }
  run.setList = std::vector<uint32_t>();
  run.strengthTable = std::vector<double>();
}
