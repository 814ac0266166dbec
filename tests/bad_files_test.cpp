// Files the programs cannot count, a valid file cut short at every byte and
// the fixtures of faults once found, through both built programs: each run
// counts the election the file still is, or fails with one line on standard
// error and leaves the reports of an earlier run as they were. None crashes
// or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int timeLimitSeconds = 20;
const std::string earlierPick = "earlier report\n", earlierRank = "earlier ranking\n";

struct Program {
  const char* name;
  const char* executable;
  const char* completeReport;  // what only a finished report holds
};

const Program programs[] = {
    {"panelpick", PANELPICK_PATH, "winning set: "},
    {"panelrank", PANELRANK_PATH, " place goes to candidate "},
};

enum class Outcome { fails, counts, countsOrFails };

struct Run {
  std::string typedName = "votes.txt";  // what is typed at the prompt; the file is always votes.txt
  std::string limits;                   // shell commands in front of the program, such as a ulimit
  std::string mustSay;                  // a failure's line holds this
};

// `data` as votes.txt, or votes.txt a folder when `data` is null.
// `rankOutcome`, when given, is panelrank's where it differs from panelpick's.
void checkRuns(const char* what, const std::string* data, Outcome pickOutcome,
               std::optional<Outcome> rankOutcome = std::nullopt, const Run& how = {}) {
  for (const Program& program : programs) {
    SCOPED_TRACE(testing::Message() << program.name << ", " << what);
    const bool picks = program.name == std::string("panelpick");
    const Outcome outcome = picks ? pickOutcome : rankOutcome.value_or(pickOutcome);
    TempDir dir;
    if (data) {
      writeFile(dir.path / "votes.txt", *data);
    } else {
      fs::create_directory(dir.path / "votes.txt");
    }
    writeFile(dir.path / "output.txt", earlierPick);
    writeFile(dir.path / "output1.txt", earlierRank);
    const ProgramRun run = runCommand(how.limits + shellQuoted(program.executable), dir.path, how.typedName + "\n",
                                      timeLimitSeconds);
    ASSERT_NE(run.exitCode, 124) << "ran out of time";
    ASSERT_LT(run.exitCode, 128) << "ended by a signal; standard error:\n" << run.errors;
    const std::string pick = readFile(dir.path / "output.txt"), rank = readFile(dir.path / "output1.txt");
    if (run.exitCode == 0) {
      EXPECT_NE(outcome, Outcome::fails) << "counted";
      EXPECT_TRUE(onlyWarnings(run.errors, program.name)) << run.errors;
      const std::string& report = picks ? pick : rank;
      EXPECT_NE(report.find(program.completeReport), std::string::npos) << report;
      EXPECT_EQ(picks ? rank : pick, picks ? earlierRank : earlierPick);
      continue;
    }
    EXPECT_NE(outcome, Outcome::counts) << "failed: " << run.errors;
    const std::string start = std::string(program.name) + ": ";
    EXPECT_EQ(run.errors.rfind(start, 0), 0u) << run.errors;
    EXPECT_TRUE(isOneLine(run.errors)) << "not one line:\n" << run.errors;
    for (const char c : run.errors.substr(0, run.errors.size() - 1)) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "a control byte in:\n" << run.errors;
    }
    if (!how.mustSay.empty()) {
      EXPECT_NE(run.errors.find(how.mustSay), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.console, prompt);
    EXPECT_EQ(pick, earlierPick);
    EXPECT_EQ(rank, earlierRank);
  }
}

std::string garbage(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

struct BadFile {
  const char* what;
  std::string text;
  Outcome outcome = Outcome::fails;
  std::optional<Outcome> rankOutcome = std::nullopt;  // none: as panelpick's
  Run how = {};
};

std::string regression(const char* name) { return readFile(fs::path(SOURCE_DIR) / "tests/regressions" / name); }

TEST(BadFiles, FailWithOneLineAndLeaveTheReportsAlone) {
  const BadFile cases[] = {
      {"binary garbage", garbage(1, 3000)},
      {"binary garbage", garbage(2, 200)},
      {"binary around a header", std::string("C\0 3 N\xff\xfe 2 F\x01 2\nB\n\x00\x80 AB\n\x01\n", 27)},
      {"a NUL in a ballot", std::string("C 3 N 1 M 1 F 2\nB\n1 A\0B\n", 24), Outcome::countsOrFails},
      {"candidates beyond 32 bits", "C 4294967296 N 1 M 1 F 2\nB\n1 A\n"},
      {"more ballots than bytes", "C 3 N 2147483647 M 1 F 2\nB\n1 A\n"},
      {"more seats than candidates", "C 3 N 2 M 2147483647 F 2\nB\n1 A\n1 B\n", Outcome::fails, Outcome::counts,
       {"votes.txt", "", "panelpick: votes.txt line 1: cannot elect 2147483647 seats from 3 candidates"}},
      {"no seats", "C 3 N 2 F 2\nB\n1 A\n1 B\n", Outcome::fails, Outcome::counts,
       {"votes.txt", "", "panelpick: votes.txt: the file has no \"M\" entry giving the number of seats"}},
      {"more sets than 32 bits count", "C 35 N 1\nM 17 F 2\nB\n1 1\n", Outcome::fails, Outcome::counts,
       {"votes.txt", "", "panelpick: votes.txt line 2: 35 candidates and 17 seats give 4537567650 candidate sets"}},
      // Counting 32-bit products of set counts overflowed from 31 candidates on.
      {"31 candidates, 30 seats", regression("31_candidates_30_seats.txt"), Outcome::counts, Outcome::counts},
      {"31 candidates, 29 seats", "C 31 N 1 M 29 F 2\nB\n1 1\n", Outcome::counts, Outcome::counts},
      {"30 candidates, 29 seats", "C 30 N 1 M 29 F 2\nB\n1 1\n", Outcome::counts, Outcome::counts},
      // Two hundred million candidate sets: a report of gigabytes, refused
      // before it starts when it cannot fit under the file size limit.
      {"a report beyond its room", regression("report_beyond_its_room.data"), Outcome::fails, Outcome::fails,
       {"votes.txt", "ulimit -f 1000000; ", "would take at least"}},
      {"a control byte in the file name", "C 3 N 1 M 1 F 2\nB\n1 A\n", Outcome::fails, Outcome::fails,
       {"vo\x1b[2Jtes.txt", "", "cannot open the data file vo\\x1B[2Jtes.txt"}},
      {"a rank number beyond 32 bits", "C 3 N 1 M 1 F 1\nB\n1 99999999999 1 2\n"},
      {"a huge leading number", "C 3 N 1 M 1 F 2\nB\n99999999999999999999 AB\n", Outcome::countsOrFails},
      {"a huge candidate number", "C 30 N 1 M 1 F 2\nB\n1 3 99999999999999999999\n"},
      {"no B", "C 3 N 1 M 1 F 1\n1 1 2 3\n"},
      {"format 3", "C 3 N 1 M 1 F 3\nB\n1 AB\n"},
      {"format 0", "C 3 N 1 M 1 F 0\nB\n1 AB\n"},
      {"format -1", "C 3 N 1 M 1 F -1\nB\n1 AB\n"},
      {"no format", "C 3 N 1 M 1\nB\n1 AB\n"},
      {"a letter beyond the candidates", "C 3 N 2 M 1 F 2\nB\n1 AB\n1 DC\n"},
      {"a number beyond the candidates", "C 30 N 1 M 1 F 2\nB\n1 3 31\n"},
      {"CR-only line ends, format 2", "C 3\rN 2\rM 1\rF 2\rB\r1 AB\r1 C\r"},
      {"CR-only line ends, format 1", "C 3\rN 1\rM 1\rF 1\rB\r1 1 2 3\r"},
      {"an empty file", ""},
      {"candidates after the ballots", "C 2 N 1 M 1 F 2\nB\n1 AB\nC 3\n"},
      {"no candidates", "C 0 N 1 M 1 F 2\nB\n1\n"},
      {"no ballots", "C 3 N 0 M 1 F 2\nB\n"},
  };
  for (const BadFile& c : cases) checkRuns(c.what, &c.text, c.outcome, c.rankOutcome, c.how);
  checkRuns("a folder", nullptr, Outcome::fails);
}

// The data file emptied while the programs read it, at several moments:
// counted as read before, or refused with one line; never a signal.
TEST(BadFiles, ADataFileTruncatedWhileItIsRead) {
  std::string text = "C 3 N 400000 M 1 F 2\nB\n";
  for (int b = 0; b < 400000; ++b) text += b % 3 ? "1 AB\n" : "1 CA\n";
  for (const char* delay : {"0", "0.005", "0.02"}) {
    const std::string emptyLater = std::string("(sleep ") + delay + " && truncate -s 0 votes.txt) & true; ";
    checkRuns(delay, &text, Outcome::countsOrFails, std::nullopt, {"votes.txt", emptyLater, ""});
  }
}

#ifdef PANEL_LIMITS_APPLY
// Format-2 ballots of many distinct orders: a section read in chunks whose
// merge needs memory.
std::string manyOrders(uint32_t ballots) {
  std::mt19937 random(9);
  std::string text = "C 20 N " + std::to_string(ballots) + " M 3 F 2\nB\n";
  for (uint32_t b = 0; b < ballots; ++b) {
    text += "1 ";
    for (uint32_t k = 3 + random() % 7; k > 0; --k) text += static_cast<char>('A' + random() % 20);
    text += '\n';
  }
  return text;
}

// Memory that runs out anywhere, the chunked read and its merge on the
// workers too, is one line and exit 1. AddressSanitizer reserves terabytes
// of address space, so this runs on the plain build only.
TEST(BadFiles, UnderAMemoryLimitAChunkedReadEndsWithOneLine) {
  const std::string text = manyOrders(1000000);
  for (const char* kilobytes : {"60000", "100000", "150000"}) {
    const std::string limit = std::string("ulimit -v ") + kilobytes + "; ";
    checkRuns(kilobytes, &text, Outcome::countsOrFails, std::nullopt, {"votes.txt", limit, ""});
  }
}
#endif

struct ValidFile {
  const char* name;
  const char* text;
};

class Truncated : public testing::TestWithParam<ValidFile> {};

TEST_P(Truncated, AtEveryByteCountsOrFailsWithOneLine) {
  const std::string full = GetParam().text;
  for (size_t length = 0; length <= full.size(); ++length) {
    const std::string text = full.substr(0, length);
    const std::string what = "the first " + std::to_string(length) + " bytes";
    checkRuns(what.c_str(), &text, length == full.size() ? Outcome::counts : Outcome::countsOrFails);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(ValidFiles, Truncated,
                         testing::Values(ValidFile{"Format2", "C 3\nN 3\nM 1\nF 2\nE Title\nB\n1 ABC\n1 BB\n1 CAC\n"},
                                         ValidFile{"Format1WithCrLf",
                                                   "C 3\r\nN 2\r\nM 2\r\nF 1\r\nB\r\n1 1 2 -1\r\n1 2 2\r\n1\r\n"}),
                         [](const testing::TestParamInfo<ValidFile>& info) { return info.param.name; });

// A fault once found leaves its smallest input under tests/regressions; the
// data files among them (*.txt) run through both programs.
TEST(BadFiles, RegressionFixturesCountOrFailWithOneLine) {
  std::vector<fs::path> fixtures;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "tests/regressions")) {
    if (entry.path().extension() == ".txt") fixtures.push_back(entry.path());
  }
  std::sort(fixtures.begin(), fixtures.end());
  for (const fs::path& fixture : fixtures) {
    const std::string text = readFile(fixture);
    checkRuns(fixture.filename().c_str(), &text, Outcome::countsOrFails);
  }
}

}  // namespace
