// panelrank's places and report on elections small enough to check by hand.
#include "panelrank/ranking.h"

#include <gtest/gtest.h>

#include <regex>

#include "input/ballot_types.h"
#include "program_runner.h"

namespace {

std::string rankingReport(const std::string& data) {
  Election election = electionFromText(data);
  TempDir dir;
  ReportFile report{(dir.path / "output1.txt").string()};
  rankCandidates(election, report, availableProcessors());
  return readFile(report.path);
}

struct RankCase {
  const char* what;
  const char* data;
  const char* report;
};

TEST(Ranking, ReportsOfSmallElections) {
  const RankCase cases[] = {
      {"one candidate", "C 1 N 1 F 2\nB\n1 A\n", "The 1. place goes to candidate A.\n"},
      {"two candidates: A is preferred by two of three, one of whom leaves B unranked",
       "C 2 N 3 F 2\nB\n1 AB\n1 AB\n1 B\n",
       "A 0.000000 2.000000\n"
       "B 1.000000 0.000000\n"
       "The 1. place goes to candidate A.\n\n"
       "The 2. place goes to candidate B.\n"},
      {"two unbeaten at place 1: the lower index", "C 2 N 2 F 2\nB\n1 BA\n1 AB\n",
       "A 0.000000 1.000000\n"
       "B 1.000000 0.000000\n"
       "The 1. place goes to candidate A.\n\n"
       "The 2. place goes to candidate B.\n"},
      // Place 2: {B,A} against C and {C,A} against B both reach 1, but at
      // place 1 C had 2 against B and B only 1 against C.
      {"a later place decided by place 1's paths against the index order", "C 3 N 3 M 1 F 2\nB\n1 AC\n1 B\n1 AC\n",
       "A 0.000000 2.000000 3.000000\n"
       "B 1.000000 0.000000 1.000000\n"
       "C 0.000000 2.000000 0.000000\n"
       "The 1. place goes to candidate A.\n\n"
       "B 0.000000 1.000000\n"
       "C 1.000000 0.000000\n"
       "The 2. place goes to candidate C.\n\n"
       "The 3. place goes to candidate B.\n"},
      // Five voters for A then B, three for C: once A is placed, B together
      // with A holds only 2.5 against C, while C with A holds 3 against B. At
      // place 1 the C voters' tie of A and B goes the way the others decide it.
      {"the minority's favourite before the majority's second", "C 3 N 8 F 2\nB\n1 AB\n1 AB\n1 AB\n1 AB\n1 AB\n1 C\n1 C\n1 C\n",
       "A 0.000000 8.000000 5.000000\n"
       "B 0.000000 0.000000 5.000000\n"
       "C 3.000000 3.000000 0.000000\n"
       "The 1. place goes to candidate A.\n\n"
       "B 0.000000 2.500000\n"
       "C 3.000000 0.000000\n"
       "The 2. place goes to candidate C.\n\n"
       "The 3. place goes to candidate B.\n"},
      // With exactly two thirds both reach 2 at place 2, and place 1 (B 4
      // against C's 2) gives it to the majority's second.
      {"two thirds against one third ties at place 2", "C 3 N 6 F 2\nB\n1 AB\n1 AB\n1 AB\n1 AB\n1 C\n1 C\n",
       "A 0.000000 6.000000 4.000000\n"
       "B 0.000000 0.000000 4.000000\n"
       "C 2.000000 2.000000 0.000000\n"
       "The 1. place goes to candidate A.\n\n"
       "B 0.000000 2.000000\n"
       "C 2.000000 0.000000\n"
       "The 2. place goes to candidate B.\n\n"
       "The 3. place goes to candidate C.\n"},
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rankingReport(c.data), c.report);
  }
}

TEST(Ranking, SeatsInTheFileChangeNothing) {
  const std::string ballots = "F 2\nB\n1 ABC\n1 BCA\n1 CA\n1 B\n";
  const std::string report = rankingReport("C 3 N 4 M 1 " + ballots);
  EXPECT_EQ(rankingReport("C 3 N 4 M 2 " + ballots), report);
  EXPECT_EQ(rankingReport("C 3 N 4 " + ballots), report);
}

TEST(Ranking, MoreThan26CandidatesAreNumbered) {
  std::string data = "C 27 N 3 F 2\nB\n1 27 3\n1 27\n1 3 27\n";
  const std::string report = rankingReport(data);
  EXPECT_EQ(report.substr(0, 10), "1 0.000000");
  EXPECT_NE(report.find("\n27 "), std::string::npos);
  EXPECT_NE(report.find("The 1. place goes to candidate 27.\n"), std::string::npos);
  EXPECT_NE(report.find("The 2. place goes to candidate 3.\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(report, std::regex("The 27\\. place goes to candidate \\d+\\.\n$")));
}

// A place before of `runs` runs of `each` seconds, the longest `longest`,
// `redone` seconds done again, the largest engine `engineBytes`.
PlaceLoad placeBefore(uint32_t runs, double each, double longest, double redone, uint64_t engineBytes) {
  PlaceLoad load;
  load.runTimes.runs = runs;
  load.runTimes.total = runs * each;
  load.runTimes.longest = longest;
  load.runTimes.redone = redone;
  load.engineBytes = engineBytes;
  return load;
}

TEST(Ranking, WorkersWhereAPlacesRunsPay) {
  constexpr uint64_t MiB = 1 << 20;
  struct Case {
    const char* what;
    PlaceLoad before;
    uint32_t runs, available;
    uint64_t otherBytes;
    uint32_t workers;
  };
  const Case cases[] = {
      {"no place before", PlaceLoad{}, 300, 15, 100 * MiB, 0},
      {"no workers", placeBefore(300, 0.01, 0.01, 0, MiB), 300, 0, 100 * MiB, 0},
      {"even runs, small engines", placeBefore(300, 0.01, 0.012, 0, MiB), 250, 15, 100 * MiB, 15},
      {"no more workers than runs", placeBefore(300, 0.01, 0.01, 0, MiB), 6, 15, 100 * MiB, 6},
      {"runs of microseconds cost more to hand over", placeBefore(800, 3e-6, 1e-5, 0, MiB), 700, 15, 100 * MiB, 0},
      {"a critical run of a quarter: four keep the rest busy", placeBefore(40, 0.01, 0.11, 0, MiB), 40, 15, 100 * MiB, 4},
      {"a critical run of most of the place", placeBefore(40, 0.01, 0.35, 0, MiB), 40, 15, 100 * MiB, 0},
      {"engines as large as the rest of the memory", placeBefore(300, 0.01, 0.012, 0, 100 * MiB), 250, 15,
       100 * MiB, 0},
      {"engines a fifth of the rest: three", placeBefore(300, 0.01, 0.012, 0, 20 * MiB), 250, 15, 100 * MiB, 3},
      {"redone runs take what the workers save", placeBefore(300, 0.01, 0.012, 2.5, MiB), 300, 15, 100 * MiB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(placeWorkers(c.before, c.runs, c.available, c.otherBytes), c.workers);
  }
  PlaceLoad growing = placeBefore(300, 0.01, 0.012, 0, 20 * MiB);
  growing.engineGrowth = 2;  // the next place's engines twice as large: none
  EXPECT_EQ(placeWorkers(growing, 250, 15, 100 * MiB), 0u);
}

}  // namespace
