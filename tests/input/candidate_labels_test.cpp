/*
 * Checks both forms of a candidate's label: letters up to 26 candidates, numbers counted from one
 * beyond that, and an empty label when the index equals the number of candidates.
 */
#include "input/candidate_labels.h"

#include <gtest/gtest.h>

namespace {

struct LabelCase {
  uint32_t candidateCount, candidate;
  const char* pick;
  const char* rank;
};

TEST(CandidateLabels, LettersUpTo26ThenNumbers) {
  const LabelCase cases[] = {
      {5, 0, "A ", "A"}, {26, 25, "Z ", "Z"}, {26, 26, "", ""}, {27, 0, "1 ", "1"}, {27, 26, "27 ", "27"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.candidateCount << " candidates, #" << c.candidate);
    EXPECT_EQ(candidateLabel(c.candidateCount, c.candidate, LabelForm::withBlank), c.pick);
    EXPECT_EQ(candidateLabel(c.candidateCount, c.candidate, LabelForm::bare), c.rank);
  }
}

}  // namespace
