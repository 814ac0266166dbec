// Reports of real elections as the programs wrote them before any of their
// speed-ups (one thread, every step in its original form): the same bytes
// today, on every thread the machine has.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "program_runner.h"

namespace {

const std::filesystem::path sourceDir = SOURCE_DIR;

TEST(PinnedReports, RealElectionsGiveTheirEarlierReports) {
  const std::filesystem::path elections = sourceDir / "tests" / "data" / "elections";
  const std::regex runtimeLine("runtime=[^\n]*\n");
  for (const char* name :
       {"ers-70", "ers-13", "glasgow-2007-langside", "aspen-2009-council", "jmt-2002-trustees"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string file = (elections / (std::string(name) + ".txt")).string() + "\n";
    ASSERT_EQ(runProgram(PANELPICK_PATH, dir.path, file).exitCode, 0);
    ASSERT_EQ(runProgram(PANELRANK_PATH, dir.path, file).exitCode, 0);
    const std::filesystem::path pinned = sourceDir / "tests" / "pinned" / name;
    EXPECT_EQ(std::regex_replace(readFile(dir.path / "output.txt"), runtimeLine, ""),
              readFile(pinned.string() + ".output.txt"));
    EXPECT_EQ(readFile(dir.path / "output1.txt"), readFile(pinned.string() + ".output1.txt"));
  }
}

}  // namespace
