// Golden runs: every folder under tests/golden/<program>/ holds a data file
// and the console and report that the program must produce from it. The
// folders are found when the tests start, so adding a case needs no code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

struct GoldenCase {
  std::string program;     // folder name under tests/golden, also the program's name
  std::string executable;
  std::string reportName;  // the report file the program writes
  fs::path folder;
};

struct GoldenProgram {
  const char* name;
  const char* executable;
  const char* reportName;
};

const GoldenProgram goldenPrograms[] = {
    {"panelpick", PANELPICK_PATH, "output.txt"},
    {"panelrank", PANELRANK_PATH, "output1.txt"},
};

std::vector<GoldenCase> findGoldenCases() {
  std::vector<GoldenCase> cases;
  for (const GoldenProgram& program : goldenPrograms) {
    const fs::path root = fs::path(SOURCE_DIR) / "tests" / "golden" / program.name;
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
      cases.push_back({program.name, program.executable, program.reportName, folder});
    }
  }
  return cases;
}

// 1-based number of the first line where the two texts part, for the message.
size_t firstDifferentLine(const std::string& expected, const std::string& actual) {
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return 1 + static_cast<size_t>(std::count(expected.begin(), e, '\n'));
}

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.folder.string(); }

class Cases : public testing::TestWithParam<GoldenCase> {};

// Writes `actual` beside the build when it differs from `expected` and
// returns a message naming both files; removes a stale copy when they agree.
std::string checkAgainst(const fs::path& expectedFile, const std::string& actual, const fs::path& actualFile) {
  const std::string expected = readFile(expectedFile);
  if (withoutRuntime(expected) == withoutRuntime(actual)) {
    fs::remove(actualFile);
    return "";
  }
  fs::create_directories(actualFile.parent_path());
  writeFile(actualFile, actual);
  return "differs from " + expectedFile.string() + " at line " +
         std::to_string(firstDifferentLine(withoutRuntime(expected), withoutRuntime(actual))) +
         "; the actual output is in " + actualFile.string() + "\n";
}

TEST_P(Cases, MatchesTheCheckedOutput) {
  const GoldenCase& c = GetParam();
  ASSERT_TRUE(fs::exists(c.folder / "data.txt")) << c.folder;
  TempDir dir;
  fs::copy_file(c.folder / "data.txt", dir.path / "data.txt");
  const ProgramRun run = runProgram(c.executable, dir.path, "data.txt\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");

  const fs::path actualFolder = fs::path(GOLDEN_ACTUAL_DIR) / c.program / c.folder.filename();
  const std::string console = checkAgainst(c.folder / "console.txt", run.console, actualFolder / "actual_console.txt");
  if (!console.empty()) ADD_FAILURE() << "the console " << console;
  const std::string report =
      checkAgainst(c.folder / "report.txt", readFile(dir.path / c.reportName), actualFolder / "actual_report.txt");
  if (!report.empty()) ADD_FAILURE() << c.reportName << " " << report;
}

INSTANTIATE_TEST_SUITE_P(Golden, Cases, testing::ValuesIn(findGoldenCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = info.param.program + "_" + info.param.folder.filename().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Cases);

}  // namespace
