// Whole runs of the built panelpick: a repeated run, and the runs that must
// stop with one line on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(PickRuns, ASecondRunOnTheSameFileWritesTheSameReport) {
  // Unranked candidates tie, so these runs go through the refinement too.
  const char* elections[] = {"examples/two_parties.txt", "examples/rank_numbers.txt",
                             "tests/golden/panelpick/tied_ranks_in_format_2/data.txt"};
  for (const char* election : elections) {
    SCOPED_TRACE(election);
    TempDir dir;
    fs::copy_file(fs::path(SOURCE_DIR) / election, dir.path / "votes.txt");
    const ProgramRun first = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
    // Read before the second run, which writes to the same output.txt.
    const std::string firstReport = readFile(dir.path / "output.txt");
    const ProgramRun second = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
    const std::string secondReport = readFile(dir.path / "output.txt");
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    // Without this, two reports that both lacked a result could still compare equal and pass.
    EXPECT_NE(firstReport.find("winning set: "), std::string::npos);
    // The run time may differ between the runs, so it is taken out of both sides.
    EXPECT_EQ(withoutRuntime(secondReport), withoutRuntime(firstReport));
    EXPECT_EQ(withoutRuntime(second.console), withoutRuntime(first.console));
  }
}

TEST(PickRuns, SeatsOutsideTheRangeStopTheRunBeforeTheReport) {
  struct SeatCase {
    const char* what;
    const char* seatEntry;
  };
  // With three candidates the seats may be 1 or 2. The cases sit just outside both ends, at 0 and
  // 3, then go further to 4 and leave the entry out altogether.
  const SeatCase cases[] = {
      {"no seats", "M 0"},
      {"no M entry", ""},
      {"as many seats as candidates", "M 3"},
      {"more seats than candidates", "M 4"},
  };
  for (const SeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.path / "votes.txt", std::string("C 3 N 2 ") + c.seatEntry + " F 2\nB\n1 AB\n1 C\n");
    writeFile(dir.path / "output.txt", "earlier report\n");
    const ProgramRun run = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
    // Any failing exit code is accepted; the form of the error line is checked instead of its
    // wording, which may differ between the cases.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(isOneLine(run.errors)) << run.errors;
    EXPECT_EQ(run.errors.rfind("panelpick: ", 0), 0u) << run.errors;
    // The file name is asked for before the data can be read, so the prompt is there, but nothing
    // may follow it.
    EXPECT_EQ(run.console, prompt);
    EXPECT_EQ(readFile(dir.path / "output.txt"), "earlier report\n");
  }
}

TEST(PickRuns, AReportThatCannotBeWrittenStopsTheRunWithoutAResult) {
  struct ReportCase {
    const char* what;
    // Separates the two moments of failure: a directory already fails when the report is opened, a
    // full device when data is written to it.
    bool fullDevice;  // output.txt can be created, but no piece reaches it
  };
  const ReportCase cases[] = {{"output.txt is a directory", false}, {"output.txt is a full device", true}};
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    // /dev/full is a Linux device that fails each write for lack of space; where the system has
    // none, the case is skipped.
    if (c.fullDevice && !fs::exists("/dev/full")) continue;
    TempDir dir;
    writeFile(dir.path / "votes.txt", "C 3 N 2 M 1 F 2\nB\n1 AB\n1 C\n");
    if (c.fullDevice) {
      // Opening output.txt follows the link, so the program writes to the device without being
      // told of it.
      fs::create_symlink("/dev/full", dir.path / "output.txt");
    } else {
      fs::create_directory(dir.path / "output.txt");
    }
    const ProgramRun run = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(isOneLine(run.errors)) << run.errors;
    EXPECT_EQ(run.errors.rfind("panelpick: ", 0), 0u) << run.errors;
    // A winner on the console would suggest a finished run although its report is missing or
    // incomplete. Other console text is left open here.
    EXPECT_EQ(run.console.find("winning set"), std::string::npos) << run.console;
  }
}

}  // namespace
