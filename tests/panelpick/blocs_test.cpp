// Bloc elections whose proportional answer is known by construction: the
// voters fall into blocs, each ranking its own party's candidates first, and
// the elected set must give every party its share of the seats.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.h"

namespace {

struct BlocCase {
  const char* what;
  uint32_t seats;
  std::vector<std::pair<uint32_t, std::string>> ballots;  // how many, and the format-2 order
  std::vector<std::string> parties;                       // each party's candidates
  std::vector<uint32_t> partySeats;                       // what each party must win
};

const BlocCase blocCases[] = {
    {"60/40, two seats, each bloc split between its two orders", 2,
     {{3, "AB"}, {3, "BA"}, {2, "CD"}, {2, "DC"}}, {"AB", "CD"}, {1, 1}},
    {"60/40, two seats, one order per bloc", 2, {{6, "AB"}, {4, "CD"}}, {"AB", "CD"}, {1, 1}},
    {"60/40, two seats, the other party ranked after one's own", 2,
     {{4, "ABCD"}, {2, "BADC"}, {3, "CDAB"}, {1, "DCBA"}}, {"AB", "CD"}, {1, 1}},
    {"40/35/25, three seats, each bloc split between its two orders", 3,
     {{4, "AB"}, {4, "BA"}, {4, "CD"}, {3, "DC"}, {3, "EF"}, {2, "FE"}}, {"AB", "CD", "EF"}, {1, 1, 1}},
    {"40/35/25, three seats, one order per bloc", 3, {{8, "AB"}, {7, "CD"}, {5, "EF"}}, {"AB", "CD", "EF"},
     {1, 1, 1}},
    {"40/35/25, three seats, the other parties ranked after one's own", 3,
     {{8, "ABCDEF"}, {7, "CDEFAB"}, {5, "EFABCD"}}, {"AB", "CD", "EF"}, {1, 1, 1}},
};

std::string dataFile(const BlocCase& c) {
  std::string candidates;
  for (const std::string& party : c.parties) candidates += party;
  std::string body;
  uint32_t ballotCount = 0;
  for (const auto& [count, order] : c.ballots) {
    for (uint32_t i = 0; i < count; ++i) body += "1 " + order + "\n";
    ballotCount += count;
  }
  return "C " + std::to_string(candidates.size()) + "\nN " + std::to_string(ballotCount) + "\nM " +
         std::to_string(c.seats) + "\nF 2\nB\n" + body;
}

// Survivors the tie-break cannot separate are all reported; each must be fair.
TEST(Blocs, EveryPartyWinsItsShareOfTheSeats) {
  const std::regex result(R"(winning set: \d+\n((?:[A-Z] )+)\n)");
  for (const BlocCase& c : blocCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.path / "blocs.txt", dataFile(c));
    const ProgramRun run = runProgram(PANELPICK_PATH, dir.path, "blocs.txt\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    uint32_t winners = 0;
    for (std::sregex_iterator m(run.console.begin(), run.console.end(), result), end; m != end; ++m) {
      const std::string elected = (*m)[1];
      ++winners;
      for (size_t p = 0; p < c.parties.size(); ++p) {
        uint32_t won = 0;
        for (char candidate : c.parties[p]) won += elected.find(candidate) != std::string::npos;
        EXPECT_EQ(won, c.partySeats[p]) << "party " << c.parties[p] << ", elected " << elected;
      }
    }
    EXPECT_GE(winners, 1u) << run.console;
  }
}

}  // namespace
