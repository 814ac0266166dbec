// The built programs, run as a user runs them: a file name typed at the prompt.
#include <gtest/gtest.h>

#include <regex>

#include "program_runner.h"

namespace {

const std::regex runtimeLine(R"(runtime=\d+ seconds \(\d+ processor timer ticks\)\n)");

TEST(Programs, PanelpickCountsAnElectionOnTheConsoleAndInItsReport) {
  // Set {A,B} with A distinguished: B is preferred on one ballot of three, the
  // other two prefer A to everyone, so B's level is 1; with B distinguished A
  // gets 2. Likewise {A,C}. In {B,C} nobody prefers C to B: 0 and 3. A beats
  // B (2 against 1) and C (2 against 1).
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 3 N 3 M 1 F 2\nB\n1 ABC\n1 ABC\n1 BCA\n");
  const ProgramRun run = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  const std::string result = "winning set: 0\nA \n";
  ASSERT_EQ(run.console.substr(0, prompt.size() + result.size()), prompt + result);
  const std::string runtime = run.console.substr(prompt.size() + result.size());
  EXPECT_TRUE(std::regex_match(runtime, runtimeLine)) << run.console;
  EXPECT_EQ(readFile(dir.path / "output.txt"),
            "1 A B 1.000000 2.000000\n"
            "2 A C 1.000000 2.000000\n"
            "3 B C 0.000000 3.000000\n"
            "\n" + result + "\n" + runtime);
}

struct FailingRun {
  const char* what;
  const char* program;
  const char* input;
  const char* error;
};

TEST(Programs, BadInputEndsWithOneLineAndLeavesTheReportAlone) {
  const FailingRun cases[] = {
      {"missing file", PANELPICK_PATH, "absent.txt\n",
       "panelpick: cannot open the data file absent.txt: No such file or directory\n"},
      {"a directory", PANELRANK_PATH, "sub\n", "panelrank: cannot read the data file sub: it is a directory\n"},
      {"no name", PANELPICK_PATH, "", "panelpick: no data file name was given\n"},
      {"unknown candidate", PANELPICK_PATH, "bad.txt",
       "panelpick: bad.txt line 4: ballot 2 names candidate D, but \"C\" is 3\n"},
      {"unknown candidate", PANELRANK_PATH, "bad.txt",
       "panelrank: bad.txt line 4: ballot 2 names candidate D, but \"C\" is 3\n"},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.path / "sub");
    writeFile(dir.path / "bad.txt", "C 3 N 2 M 1 F 2\nB\n1 AB\n1 DC\n");
    writeFile(dir.path / "output.txt", "earlier report\n");
    writeFile(dir.path / "output1.txt", "earlier ranking\n");
    const ProgramRun run = runProgram(c.program, dir.path, c.input);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.console, prompt);
    EXPECT_EQ(readFile(dir.path / "output.txt"), "earlier report\n");
    EXPECT_EQ(readFile(dir.path / "output1.txt"), "earlier ranking\n");
  }
}

TEST(Programs, AFileNameOfAnyLengthWorks) {
  TempDir dir;
  std::string name;
  for (int level = 0; level < 6; ++level) {
    name += std::string(60, char('a' + level)) + "/";
    std::filesystem::create_directory(dir.path / name);
  }
  name += "votes.txt";
  writeFile(dir.path / name, "C 2 N 1 M 1 F 2\nB\n1 AB\n");
  const ProgramRun run = runProgram(PANELPICK_PATH, dir.path, name + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

}  // namespace
