// The built panelconvert, run as a user runs it: arguments, exit status,
// standard output and error, and the files left in its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "program_runner.h"

namespace {

const std::string smallBlt = "3 1\n2 1 2 0\n1 3 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n";
const std::string smallBltData =
    "C 3\nN 3\nM 1\nF 1\nE Club\nE A Ann\nE B Bob\nE C Cat\nB\n1 1 2 -1\n1 1 2 -1\n1 -1 -1 1\n";
const std::string smallSoi =
    "# DATA TYPE: soi\n# NUMBER ALTERNATIVES: 2\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 2: Bob\n2: 2,1\n";

// Runs panelconvert in `folder` with `arguments` (shell words) and `input`
// on its standard input.
ProgramRun runConvert(const std::filesystem::path& folder, const std::string& arguments,
                      const std::string& input = "") {
  writeFile(folder / ".stdin", input);
  const std::string command =
      "cd '" + folder.string() + "' && '" PANELCONVERT_PATH "' " + arguments + " <.stdin >.stdout 2>.stderr";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.console = readFile(folder / ".stdout");
  run.errors = readFile(folder / ".stderr");
  for (const char* name : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(folder / name);
  return run;
}

std::set<std::string> filesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(PanelconvertProgram, ConvertsToAFileThatPanelpickCounts) {
  TempDir dir;
  writeFile(dir.path / "club.blt", smallBlt);
  const ProgramRun run = runConvert(dir.path, "-o club.txt club.blt");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(readFile(dir.path / "club.txt"), smallBltData);
  EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"club.blt", "club.txt"}));
  const ProgramRun pick = runProgram(PANELPICK_PATH, dir.path, "club.txt\n");
  EXPECT_EQ(pick.exitCode, 0) << pick.errors;
}

TEST(PanelconvertProgram, WritesStandardOutputAndReadsStandardInput) {
  TempDir dir;
  writeFile(dir.path / "votes.SOI", smallSoi);
  const std::string expected = "C 2\nN 2\nM 1\nF 1\nE votes.SOI\nE A Ann\nE B Bob\nB\n1 2 1\n1 2 1\n";
  const ProgramRun run = runConvert(dir.path, "--seats 1 votes.SOI");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.console, expected);
  // Standard output's file by name is written on after what the shell wrote, not replaced.
  const ProgramRun named = runCommand("echo before; " + shellQuoted(PANELCONVERT_PATH) +
                                          " --seats 1 -o /dev/stdout votes.SOI; echo after",
                                      dir.path, "");
  EXPECT_EQ(named.exitCode, 0) << named.errors;
  EXPECT_EQ(named.console, "before\n" + expected + "after\n");
  const ProgramRun piped = runConvert(dir.path, "--format preflib -s 1 -o - -", smallSoi);
  EXPECT_EQ(piped.exitCode, 0) << piped.errors;
  EXPECT_EQ(piped.console, "C 2\nN 2\nM 1\nF 1\nE\nE A Ann\nE B Bob\nB\n1 2 1\n1 2 1\n");
  const ProgramRun seats = runConvert(dir.path, "--seats 2 --format blt -", smallBlt);
  EXPECT_EQ(seats.exitCode, 0) << seats.errors;
  EXPECT_EQ(seats.console.substr(0, 16), "C 3\nN 3\nM 2\nF 1\n");
  // --seats replaces a header that asks for too many.
  const ProgramRun replaced = runConvert(dir.path, "--seats 2 --format blt -", "3 7" + smallBlt.substr(3));
  EXPECT_EQ(replaced.exitCode, 0) << replaced.errors;
  EXPECT_EQ(replaced.console.substr(0, 16), "C 3\nN 3\nM 2\nF 1\n");
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Bob withdrew: he is no candidate of the converted election, his voters'
// next choices count, and Ann and Dan win as a count of the BLT file would
// have them win.
TEST(PanelconvertProgram, AWithdrawnCandidateLeavesTheElectionAndIsNotElected) {
  TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "tests/panelconvert/withdrawn.blt",
                             dir.path / "club.blt");
  const ProgramRun run = runConvert(dir.path, "-o club.txt club.blt");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(readFile(dir.path / "club.txt"),
            "C 3\nN 16\nM 2\nF 1\n"
            "E Club committee\nE A Ann\nE B Cat\nE C Dan\nE withdrawn: Bob\n"
            "B\n" +
                repeated("1 2 3 -1\n", 6) + repeated("1 1 2 -1\n", 3) + repeated("1 -1 2 1\n", 5) +
                repeated("1 -1 -1 -1\n", 2));
  const ProgramRun pick = runProgram(PANELPICK_PATH, dir.path, "club.txt\n");
  EXPECT_EQ(pick.exitCode, 0) << pick.errors;
  EXPECT_EQ(pick.console.rfind("Please insert the name of the data file.\nwinning set: 1\nA C \n", 0), 0u)
      << pick.console;
  EXPECT_NE(readFile(dir.path / "output.txt").find("\nwinning set: 1\nA C \n"), std::string::npos);
}

TEST(PanelconvertProgram, HelpAndVersion) {
  TempDir dir;
  const ProgramRun help = runConvert(dir.path, "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.console.find("--seats"), std::string::npos) << help.console;
  EXPECT_NE(help.console.find("--format"), std::string::npos);
  EXPECT_NE(help.console.find("--output"), std::string::npos);
  const ProgramRun version = runConvert(dir.path, "--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.console, "panelconvert " PANEL_VERSION "\n");
}

struct FailingRun {
  const char* what;
  const char* arguments;
  int exitCode;
  const char* error;  // the whole of standard error; empty: any single line
};

TEST(PanelconvertProgram, FailuresGiveOneLineAnExitStatusAndNoFile) {
  const FailingRun cases[] = {
      {"no input", "", 2, ""},
      {"two inputs", "club.blt bad.blt", 2, ""},
      {"unknown option", "--weights club.blt", 2, ""},
      {"unknown format", "--format csv club.blt", 2, ""},
      {"no seats", "--seats 0 club.blt", 2, ""},
      {"negative seats", "--seats -1 club.blt", 2, ""},
      {"seats beyond 32 bits", "--seats 4294967297 club.blt", 2, ""},
      {"format not told by the name", "-o out.txt votes.txt", 2,
       "panelconvert: cannot tell the format of votes.txt from its name (.blt, .soc, .soi, .toc, .toi): give "
       "--format blt or --format preflib\n"},
      {"PrefLib needs seats", "-o out.txt votes.soi", 2,
       "panelconvert: votes.soi gives no number of seats: give it with --seats N\n"},
      {"--seats for every candidate", "-o out.txt --seats 3 club.blt", 2,
       "panelconvert: --seats 3, but only 3 candidates stand in club.blt: give fewer seats than candidates\n"},
      {"--seats beyond the candidates left", "-o out.txt -s 5 withdrawn.blt", 2,
       "panelconvert: --seats 5, but only 3 candidates stand in withdrawn.blt (1 of 4 withdrawn): give fewer seats "
       "than candidates\n"},
      {"--seats for every PrefLib alternative", "-o out.txt -s 2 votes.soi", 2,
       "panelconvert: --seats 2, but only 2 candidates stand in votes.soi: give fewer seats than candidates\n"},
      {"a header with a seat for every candidate", "-o out.txt full.blt", 1,
       "panelconvert: full.blt line 2: 3 seats, but only 3 candidates stand: an election needs fewer seats than "
       "candidates (--seats N replaces the file's number)\n"},
      {"withdrawn candidates leave too few", "-o out.txt few.blt", 1,
       "panelconvert: few.blt line 1: 1 seat, but only 1 candidate stands (2 of 3 withdrawn): an election needs "
       "fewer seats than candidates (--seats N replaces the file's number)\n"},
      {"the output is the input", "-o club.blt club.blt", 2,
       "panelconvert: the output club.blt is the ballot file club.blt itself: give -o another file\n"},
      {"the input by another spelling", "-o ./sub.blt/../club.blt club.blt", 2,
       "panelconvert: the output ./sub.blt/../club.blt is the ballot file club.blt itself: give -o another file\n"},
      {"the input through a link", "-o link.blt club.blt", 2,
       "panelconvert: the output link.blt is the ballot file club.blt itself: give -o another file\n"},
      {"the input read from standard input", "-o .stdin --format blt -", 2,
       "panelconvert: the output .stdin is the file on standard input: give -o another file\n"},
      {"malformed BLT", "-o out.txt bad.blt", 1,
       "panelconvert: bad.blt line 2: ballot 1 names candidate 4, but the file has 3 candidates\n"},
      {"malformed BLT over an earlier file", "-o old.txt bad.blt", 1,
       "panelconvert: bad.blt line 2: ballot 1 names candidate 4, but the file has 3 candidates\n"},
      {"missing input", "-o out.txt absent.blt", 1,
       "panelconvert: cannot open the ballot file absent.blt: No such file or directory\n"},
      {"a directory as input", "-o out.txt sub.blt", 1,
       "panelconvert: cannot read the ballot file sub.blt: it is a directory\n"},
      {"a directory as output", "-o sub.blt club.blt", 1, "panelconvert: cannot write sub.blt: it is a directory\n"},
      {"a full device", "-o /dev/full club.blt", 1, "panelconvert: cannot write /dev/full: No space left on device\n"},
      {"no such output folder", "-o none/out.txt club.blt", 1,
       "panelconvert: cannot create a file beside none/out.txt: No such file or directory\n"},
  };
  for (const FailingRun& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir.path / "club.blt", smallBlt);
    writeFile(dir.path / "bad.blt", "3 1\n1 4 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    writeFile(dir.path / "votes.soi", smallSoi);
    writeFile(dir.path / "votes.txt", smallBlt);
    writeFile(dir.path / "old.txt", "earlier data\n");
    writeFile(dir.path / "full.blt", "# header\n3 3\n1 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    writeFile(dir.path / "few.blt", "3 1\n-1 -3\n1 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "tests/panelconvert/withdrawn.blt",
                               dir.path / "withdrawn.blt");
    std::filesystem::create_directory(dir.path / "sub.blt");
    std::filesystem::create_symlink("club.blt", dir.path / "link.blt");
    const std::set<std::string> before = filesIn(dir.path);
    const ProgramRun run = runConvert(dir.path, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.console, "");
    if (*c.error != '\0') {
      EXPECT_EQ(run.errors, c.error);
    } else {
      EXPECT_EQ(run.errors.rfind("panelconvert: ", 0), 0u) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(filesIn(dir.path), before);
    EXPECT_EQ(readFile(dir.path / "old.txt"), "earlier data\n");
    EXPECT_EQ(readFile(dir.path / "club.blt"), smallBlt);
  }
}

}  // namespace
