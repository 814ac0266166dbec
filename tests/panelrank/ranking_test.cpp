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
  rankCandidates(election, report);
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

}  // namespace
