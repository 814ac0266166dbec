// Small seeded elections with ties and unranked candidates, and candidate
// sets drawn from them. Raw std::mt19937 output only: the standard
// distributions differ between libraries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "input/ballot_types.h"
#include "input/data_file.h"

// The election of these ballots (rows of `candidateCount` ranks), merged into
// ballot types as the reader merges them.
inline Election electionOfBallots(uint32_t candidateCount, const std::vector<uint32_t>& ballotRanks) {
  Election e;
  e.candidateCount = candidateCount;
  e.ballotCount = static_cast<uint32_t>(ballotRanks.size() / candidateCount);
  BallotTypeIndex index;
  startBallotTypes(index, e);
  for (uint32_t b = 0; b < e.ballotCount; ++b) addBallot(index, e, ballotRanks.data() + size_t{b} * candidateCount);
  return e;
}

// 3 to 7 candidates (or `fewest` to `most`), 1 to 24 ballots; a ballot ranks
// from a few distinct rank numbers, so ties are common, leaves about a quarter
// of the candidates unranked, and sometimes repeats an earlier ballot. The
// ballots as cast go to `ballotRanks`.
inline Election randomElection(std::mt19937& random, std::vector<uint32_t>& ballotRanks, uint32_t fewest = 3,
                               uint32_t most = 7) {
  const uint32_t c = fewest + random() % (most - fewest + 1);
  const uint32_t ballotCount = 1 + random() % 24;
  ballotRanks.clear();
  for (uint32_t b = 0; b < ballotCount; ++b) {
    if (b > 0 && random() % 4 == 0) {
      const size_t earlier = random() % b;
      for (uint32_t i = 0; i < c; ++i) ballotRanks.push_back(ballotRanks[earlier * c + i]);
      continue;
    }
    const uint32_t rankRange = 1 + random() % c;
    for (uint32_t i = 0; i < c; ++i) ballotRanks.push_back(random() % 4 == 0 ? unranked : 1 + random() % rankRange);
  }
  return electionOfBallots(c, ballotRanks);
}

inline Election randomElection(std::mt19937& random) {
  std::vector<uint32_t> ballotRanks;
  return randomElection(random, ballotRanks);
}

// 2 to min(6, candidates) distinct candidates: ascending as panelpick lists
// a set, or in any order as panelrank's placement list may be.
inline std::vector<uint32_t> randomSet(std::mt19937& random, uint32_t candidateCount) {
  std::vector<uint32_t> all(candidateCount);
  for (uint32_t i = 0; i < candidateCount; ++i) all[i] = i;
  const uint32_t largest = std::min(6u, candidateCount);
  const uint32_t size = 2 + random() % (largest - 1);
  for (uint32_t i = 0; i < size; ++i) std::swap(all[i], all[i + random() % (candidateCount - i)]);
  std::vector<uint32_t> set(all.begin(), all.begin() + size);
  if (random() % 2 == 0) std::sort(set.begin(), set.end());
  return set;
}
