// The real elections in tests/data read and merge to the figures
// their sources give.
#include <gtest/gtest.h>

#include <filesystem>

#include "input/ballot_types.h"
#include "input/data_file.h"

namespace {

// The field types is the number of distinct ballots left after merging, so it cannot exceed
// ballots.
struct RealElection {
  const char* file;
  uint32_t candidates, seats, ballots, types;
};

// The table spans both extremes of merging: the 9 ballots of ers-27 are all different, while the
// 1123 of ers-70 come down to 40 types. The two dublin-west files must give the same figures.
const RealElection realElections[] = {
    {"ireland-2002-dublin-north.txt", 12, 4, 43942, 19297}, {"ireland-2002-dublin-west.txt", 9, 3, 29988, 10230},
    {"ireland-2002-meath.txt", 14, 5, 64081, 25097},        {"ireland-2002-dublin-west-toc.txt", 9, 3, 29988, 10230},
    {"glasgow-2007-anderston.txt", 9, 4, 6900, 2031},       {"glasgow-2007-calton.txt", 10, 3, 5199, 1516},
    {"glasgow-2007-east-centre.txt", 13, 4, 9078, 2704},    {"glasgow-2007-govan.txt", 11, 4, 9560, 2306},
    {"glasgow-2007-langside.txt", 8, 3, 9334, 2147},        {"glasgow-2007-newlands.txt", 9, 3, 8654, 2113},
    {"glasgow-2007-partick.txt", 9, 4, 12744, 2830},        {"glasgow-2007-springburn.txt", 10, 3, 5410, 1396},
    {"ers-02.txt", 19, 3, 83, 80},                          {"ers-05.txt", 26, 3, 104, 102},
    {"ers-10.txt", 6, 3, 976, 473},                         {"ers-13.txt", 5, 3, 2785, 203},
    {"ers-16.txt", 29, 3, 91, 86},                          {"ers-23.txt", 15, 3, 981, 727},
    {"ers-27.txt", 18, 3, 9, 9},                            {"ers-70.txt", 4, 3, 1123, 40},
    {"ers-77.txt", 12, 3, 3419, 3050},                      {"ers-78.txt", 20, 3, 365, 362},
    {"aspen-2009-council.txt", 11, 2, 2477, 1760},          {"jmt-2002-trustees.txt", 10, 7, 1168, 1121},
};

TEST(RealElections, ReadAndMergeToTheirPublishedFigures) {
  // SOURCE_DIR is set by the build, so the files are found from whatever folder the test is
  // started in.
  const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "tests" / "data" / "elections";
  for (const RealElection& r : realElections) {
    SCOPED_TRACE(r.file);
    // A fresh Election for each file keeps the counts of one from carrying over to the next.
    Election e;
    // A refused file throws out of the loop and fails the test, leaving the later files unread; a
    // wrong figure is only noted, and the loop goes on.
    readElectionFile((folder / r.file).string(), e);
    EXPECT_EQ(e.candidateCount, r.candidates);
    EXPECT_EQ(e.seatCount, r.seats);
    EXPECT_EQ(e.ballotCount, r.ballots);
    EXPECT_EQ(e.ballotTypeCount, r.types);
  }
}

}  // namespace
