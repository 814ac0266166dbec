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

void rehash(std::vector<uint32_t>& slots, const std::vector<uint64_t>& hashes, size_t slotCount) {
  slots.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (uint32_t t = 0; t < hashes.size(); ++t) {
    size_t s = hashes[t] & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = t + 1;
  }
}

}  // namespace

void startBallotTypes(BallotTypeIndex& index, Election& election) {
  index = BallotTypeIndex{};
  index.candidateCount = election.candidateCount;
  index.dense.resize(election.candidateCount);
  index.slots.assign(1024, 0);
  index.rowSlots.assign(1024, 0);
  election.ballotTypes.clear();
  election.ballotTypeWeights.clear();
  election.ballotTypeCount = 0;
}

void addBallot(BallotTypeIndex& index, Election& election, const uint32_t* row) {
  const uint32_t n = index.candidateCount;
  const uint64_t rowHash = hashRanks(row, n);
  const size_t rowMask = index.rowSlots.size() - 1;
  size_t r = rowHash & rowMask;
  for (; index.rowSlots[r] != 0; r = (r + 1) & rowMask) {
    const uint32_t t = index.rowSlots[r] - 1;
    if (index.rowHashes[t] == rowHash && std::equal(row, row + n, election.ballotType(t))) {
      ++election.ballotTypeWeights[t];
      return;
    }
  }
  denseRanking(index, row);
  const uint64_t hash = hashRanks(index.dense.data(), n);
  const size_t mask = index.slots.size() - 1;
  size_t s = hash & mask;
  for (; index.slots[s] != 0; s = (s + 1) & mask) {
    const uint32_t t = index.slots[s] - 1;
    if (index.typeHashes[t] == hash &&
        std::equal(index.dense.begin(), index.dense.end(), index.denseRows.begin() + size_t{t} * n)) {
      ++election.ballotTypeWeights[t];
      return;
    }
  }
  const uint32_t t = election.ballotTypeCount++;
  index.slots[s] = t + 1;
  index.rowSlots[r] = t + 1;
  index.typeHashes.push_back(hash);
  index.rowHashes.push_back(rowHash);
  index.denseRows.insert(index.denseRows.end(), index.dense.begin(), index.dense.end());
  election.ballotTypes.insert(election.ballotTypes.end(), row, row + n);
  election.ballotTypeWeights.push_back(1);
  if (index.typeHashes.size() * 2 > index.slots.size()) {
    rehash(index.slots, index.typeHashes, index.slots.size() * 2);
    rehash(index.rowSlots, index.rowHashes, index.rowSlots.size() * 2);
  }
}
