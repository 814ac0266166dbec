// The built panelrank, run as a user runs it.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// Two ballots put A over B and the third ranks B alone, which counts as B over A. Hence the 2 in
// A's row and the 1 in B's.
TEST(RankProgram, WritesItsReportAndNothingButThePromptOnTheConsole) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 2 N 3 M 1 F 2\nB\n1 AB\n1 AB\n1 B\n");
  const ProgramRun run = runProgram(PANELRANK_PATH, dir.path, "votes.txt\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console, prompt);
  EXPECT_EQ(readFile(dir.path / "output1.txt"),
            "A 0.000000 2.000000\nB 1.000000 0.000000\nThe 1. place goes to candidate A.\n\n"
            "The 2. place goes to candidate B.\n");
}

TEST(RankProgram, AReportThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 2 N 1 F 2\nB\n1 AB\n");
  // A directory under the report's name makes creating the file fail. The data has no M entry,
  // which panelrank accepts, so the report is the one thing that goes wrong.
  std::filesystem::create_directory(dir.path / "output1.txt");
  const ProgramRun run = runProgram(PANELRANK_PATH, dir.path, "votes.txt\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "panelrank: cannot create the report file output1.txt: Is a directory\n");
}

}  // namespace
