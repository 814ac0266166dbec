// Ballot types: the distinct orders of preference in order of first
// appearance, each with the number of ballots behind it.
#include "input/ballot_types.h"

#include <algorithm>

namespace {

uint64_t hashRanks(const uint32_t* dense, uint32_t count) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
  for (uint32_t i = 0; i < count; ++i) {
    h ^= dense[i] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  }
  return h ^ (h >> 33);
}

void denseRanking(BallotTypeIndex& index, const uint32_t* row) {
  const uint32_t n = index.candidateCount;
  index.sorted.assign(row, row + n);
  std::sort(index.sorted.begin(), index.sorted.end());
  const auto distinctEnd = std::unique(index.sorted.begin(), index.sorted.end());
  for (uint32_t i = 0; i < n; ++i) {
    index.dense[i] =
        static_cast<uint32_t>(std::lower_bound(index.sorted.begin(), distinctEnd, row[i]) - index.sorted.begin());
  }
}

}  // namespace

void startBallotTypes(BallotTypeIndex& index, Election& election) {
  index = BallotTypeIndex{};
  index.candidateCount = election.candidateCount;
  index.dense.resize(election.candidateCount);
  reserveRowTable(index.denseIndex, 511);
  reserveRowTable(index.firstRowIndex, 511);
  election.ballotTypes.clear();
  election.ballotTypeWeights.clear();
  election.ballotTypeCount = 0;
}

void addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row) {
  const uint32_t n = index.candidateCount;
  const uint64_t rowHash = hashRanks(row, n);
  const uint32_t repeated = findRow(index.firstRowIndex, rowHash,
                                    [&](uint32_t t) { return std::equal(row, row + n, election.ballotType(t)); });
  if (repeated != noEntry) {
    ++election.ballotTypeWeights[repeated];
    return;
  }
  denseRanking(index, row);
  const uint64_t hash = hashRanks(index.dense.data(), n);
  const uint32_t equivalent = findRow(index.denseIndex, hash, [&](uint32_t t) {
    return std::equal(index.dense.begin(), index.dense.end(), index.denseRows.begin() + size_t{t} * n);
  });
  if (equivalent != noEntry) {
    ++election.ballotTypeWeights[equivalent];
    return;
  }
  if (index.denseIndex.count == index.denseIndex.entrySlot.size()) {
    reserveRowTable(index.denseIndex, 2 * index.denseIndex.count);
    reserveRowTable(index.firstRowIndex, 2 * index.firstRowIndex.count);
  }
  appendRow(index.denseIndex, hash);
  appendRow(index.firstRowIndex, rowHash);
  ++election.ballotTypeCount;
  index.denseRows.insert(index.denseRows.end(), index.dense.begin(), index.dense.end());
  election.ballotTypes.insert(election.ballotTypes.end(), row, row + n);
  election.ballotTypeWeights.push_back(1);
}
