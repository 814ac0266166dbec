// The mask list against the completed working list: the same entries in the
// same places with the same weights, bit for bit, over many runs of one
// engine (whole runs both ways are in shortcut_test.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/stages.h"
#include "engine_fixture.h"
#include "random_election.h"

namespace {

// 3 to 12 candidates. A ballot ranks from a few rank numbers and leaves
// candidates unranked, so members tied with the distinguished one are
// common; a few ballot shapes cast equally often make near-balanced and
// exactly balanced flows common too.
Election tiedElection(std::mt19937& random) {
  const uint32_t c = 3 + random() % 10;
  const uint32_t shapes = 1 + random() % 12, copies = 1 + random() % 3;
  const uint32_t unrankedShare = 2 + random() % 4;
  std::vector<uint32_t> ranks;
  for (uint32_t s = 0; s < shapes; ++s) {
    const uint32_t rankRange = 1 + random() % 3;
    std::vector<uint32_t> ballot(c);
    for (uint32_t& rank : ballot) rank = random() % unrankedShare == 0 ? unranked : 1 + random() % rankRange;
    const uint32_t times = copies + (random() % 4 == 0 ? random() % 3 : 0);
    for (uint32_t t = 0; t < times; ++t) ranks.insert(ranks.end(), ballot.begin(), ballot.end());
  }
  return electionOfBallots(c, ranks);
}

std::vector<uint32_t> anySet(std::mt19937& random, uint32_t candidates) {
  std::vector<uint32_t> all(candidates);
  for (uint32_t i = 0; i < candidates; ++i) all[i] = i;
  const uint32_t size = 2 + random() % (candidates - 1);
  for (uint32_t i = 0; i < size; ++i) std::swap(all[i], all[i + random() % (candidates - i)]);
  return std::vector<uint32_t>(all.begin(), all.begin() + size);
}

TEST(MaskList, IsTheCompletedListAsMasks) {
  std::mt19937 random(2323);
  uint32_t made = 0, withTies = 0;
  for (int e = 0; e < 150; ++e) {
    const Election election = tiedElection(random);
    Engine masks, full;
    createEngineStorage(masks, election, election.candidateCount);
    createEngineStorage(full, election, election.candidateCount);
    for (int s = 0; s < 12; ++s) {
      const std::vector<uint32_t> set = anySet(random, election.candidateCount);
      const uint32_t position = random() % set.size();
      SCOPED_TRACE(testing::Message() << "election " << e << ", set of " << set.size() << ", position " << position);
      projectPatterns(masks, election, set, position);
      projectPatterns(full, election, set, position);
      bool tied = false;
      for (uint32_t i = 0; i < full.patternCount; ++i) tied |= full.patternPreferred[i] == 0 && full.patternTied[i] != 0;
      if (!completeMaskList(masks)) {
        EXPECT_GT(masks.memberCount, directWayMembers);
        continue;
      }
      ++made;
      withTies += tied;
      // The working list stays as projected.
      ASSERT_EQ(masks.patternCount, masks.basePatternCount);
      ASSERT_EQ(engineInconsistency(masks), "");
      completePatterns(full);
      ASSERT_EQ(masks.maskListCount, full.patternCount);
      for (uint32_t i = 0; i < full.patternCount; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        ASSERT_EQ(masks.maskListPreferred[i], full.patternPreferred[i]);
        ASSERT_EQ(masks.maskListTied[i], full.patternTied[i]);
        ASSERT_EQ(std::bit_cast<uint64_t>(masks.maskListWeights[i]), std::bit_cast<uint64_t>(full.patternWeights[i]));
      }
    }
  }
  EXPECT_GT(made, 1000u);
  EXPECT_GT(withTies, made / 2);
}

}  // namespace
