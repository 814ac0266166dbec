// The built panelconvert, run as a user runs it: arguments, exit status,
// standard output and error, and the files left in its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "program_runner.h"

namespace {

// Runs the built converter through a shell in a fresh folder per test or table case, then checks
// exit status, both output streams and the files left behind. Small ballot files are kept as
// strings next to the data file they must turn into. Where the meaning of a conversion matters
// more than its bytes, panelpick counts the result, and its report is compared with the expected
// winners or with a count of the same ballots written by hand. The helpers clear away their own
// capture files before returning, since several tests compare the folder's whole listing.
const std::string smallBlt = "3 1\n2 1 2 0\n1 3 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n";
// A converted ballot line has a leading 1 and then a rank for each candidate, with -1 for
// unranked. The leading number is no weight, so the BLT line for 2 voters becomes two equal lines,
// and N is 2 + 1 = 3.
const std::string smallBltData =
    "C 3\nN 3\nM 1\nF 1\nE Club\nE A Ann\nE B Bob\nE C Cat\nB\n1 1 2 -1\n1 1 2 -1\n1 -1 -1 1\n";
const std::string smallSoi =
    "# DATA TYPE: soi\n# NUMBER ALTERNATIVES: 2\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 2: Bob\n2: 2,1\n";

// Runs panelconvert in `folder` with `arguments` (shell words) and `input`
// on its standard input.
ProgramRun runConvert(const std::filesystem::path& folder, const std::string& arguments,
                      const std::string& input = "") {
  // The input file is written even when empty, so the program meets an end of file instead of
  // waiting on a terminal. One failure case also names this file as its output.
  writeFile(folder / ".stdin", input);
  // The redirections belong to the command after &&, so the shell opens them after cd, inside the
  // folder. The arguments go in unquoted, for the shell to split into words.
  const std::string command =
      "cd '" + folder.string() + "' && '" PANELCONVERT_PATH "' " + arguments + " <.stdin >.stdout 2>.stderr";
  const int status = std::system(command.c_str());
  ProgramRun run;
  // std::system returns a wait status, not an exit code, so it must be decoded. Death by a signal
  // becomes 128 plus its number, as shells report it: signal 11 gives 139, which no test takes for
  // an expected 0, 1 or 2.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.console = readFile(folder / ".stdout");
  run.errors = readFile(folder / ".stderr");
  // This must come after both reads. Left in place, these files would show up in filesIn and break
  // the comparisons of folder listings.
  for (const char* name : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(folder / name);
  return run;
}

// Lists a single level, by bare name, and counts folders and links as entries too. The set makes
// the result independent of the order in which the directory is walked.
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
  // The exact listing also shows that no temporary file stays behind beside the output.
  EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"club.blt", "club.txt"}));
  // panelpick asks for its data file on standard input, so the name is passed as a typed line.
  const ProgramRun pick = runProgram(PANELPICK_PATH, dir.path, "club.txt\n");
  EXPECT_EQ(pick.exitCode, 0) << pick.errors;
}

TEST(PanelconvertProgram, WritesStandardOutputAndReadsStandardInput) {
  TempDir dir;
  // The extension is in capitals to show that the format is told from the name regardless of case.
  writeFile(dir.path / "votes.SOI", smallSoi);
  // With no TITLE line in the input, the title falls back to the file name. The order 2,1 gives
  // Ann rank 2 and Bob rank 1, written once for each of the 2 voters.
  const std::string expected = "C 2\nN 2\nM 1\nF 1\nE votes.SOI\nE A Ann\nE B Bob\nB\n1 2 1\n1 2 1\n";
  const ProgramRun run = runConvert(dir.path, "--seats 1 votes.SOI");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.console, expected);
  // Standard output's file by name is written on after what the shell wrote, not replaced.
  const ProgramRun named = runCommand("echo before; " + shellQuoted(PANELCONVERT_PATH) +
                                          " --seats 1 -o /dev/stdout votes.SOI; echo after",
                                      dir.path, "");
  EXPECT_EQ(named.exitCode, 0) << named.errors;
  // Had the program truncated the file behind /dev/stdout, the line "before" would be gone; had it
  // written at a position of its own, "after" could land on top of its text.
  EXPECT_EQ(named.console, "before\n" + expected + "after\n");
  // The first lone - is the output and the second the input. Standard input has no name, so
  // --format has to tell the format, and the title line comes out as a bare E.
  const ProgramRun piped = runConvert(dir.path, "--format preflib -s 1 -o - -", smallSoi);
  EXPECT_EQ(piped.exitCode, 0) << piped.errors;
  EXPECT_EQ(piped.console, "C 2\nN 2\nM 1\nF 1\nE\nE A Ann\nE B Bob\nB\n1 2 1\n1 2 1\n");
  const ProgramRun seats = runConvert(dir.path, "--seats 2 --format blt -", smallBlt);
  EXPECT_EQ(seats.exitCode, 0) << seats.errors;
  // Four header lines of four characters each make 16, so the comparison stops just before the
  // title.
  EXPECT_EQ(seats.console.substr(0, 16), "C 3\nN 3\nM 2\nF 1\n");
  // --seats replaces a header that asks for too many.
  const ProgramRun replaced = runConvert(dir.path, "--seats 2 --format blt -", "3 7" + smallBlt.substr(3));
  EXPECT_EQ(replaced.exitCode, 0) << replaced.errors;
  // The input's header was changed from "3 1" to "3 7", more seats than its 3 candidates, and is
  // accepted because the option's 2 takes its place.
  EXPECT_EQ(replaced.console.substr(0, 16), "C 3\nN 3\nM 2\nF 1\n");
}

// Spells out the one line per voter that a data file needs; a count of 0 gives an empty string.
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
  // The letters close up over the withdrawn candidate, so B is Cat and C is Dan, but the ranks do
  // not: 1 2 3 -1 puts Ann second and Cat third with rank 1 left empty. The two voters left with
  // nobody ranked still count, so N is 6 + 3 + 5 + 2 = 16.
  EXPECT_EQ(readFile(dir.path / "club.txt"),
            "C 3\nN 16\nM 2\nF 1\n"
            "E Club committee\nE A Ann\nE B Cat\nE C Dan\nE withdrawn: Bob\n"
            "B\n" +
                repeated("1 2 3 -1\n", 6) + repeated("1 1 2 -1\n", 3) + repeated("1 -1 2 1\n", 5) +
                repeated("1 -1 -1 -1\n", 2));
  const ProgramRun pick = runProgram(PANELPICK_PATH, dir.path, "club.txt\n");
  EXPECT_EQ(pick.exitCode, 0) << pick.errors;
  // rfind with position 0 can match at the very start and nowhere else, which makes it a test for
  // a prefix. A and C are the converted letters, so this is Ann and Dan.
  EXPECT_EQ(pick.console.rfind("Please insert the name of the data file.\nwinning set: 1\nA C \n", 0), 0u)
      << pick.console;
  EXPECT_NE(readFile(dir.path / "output.txt").find("\nwinning set: 1\nA C \n"), std::string::npos);
}

// One election in each way the field writes BLT, and the same ballots as a
// data file of letters: every conversion counts as the data file does.
const std::string clubBallots = "3 1 2 3 0\n2 2=3 1 0\n2 4 1 0\n1 3 0\n1 4 - 2 0\n0\n";
// N is 3 + 2 + 2 + 1 + 1 = 9, one line per voter. In these letter orders the tie 2=3 followed by 1
// is written BCBA, and the skipped rank in "4 - 2" leaves no trace: it becomes DB.
const std::string clubData =
    "C 4\nN 9\nM 2\nF 2\nE Club committee\nE A Ann \"Annie\" Archer\nE B Bob Baker\nE C Cat Cole\n"
    "E D Zo\xC3\xAB Dunn\nB\n1 ABC\n1 ABC\n1 ABC\n1 BCBA\n1 BCBA\n1 DA\n1 DA\n1 C\n1 DB\n";

// The running time differs from run to run, so the report is cut at its last mention. Without one,
// rfind gives npos and the whole text is kept.
std::string withoutRuntime(const std::string& report) { return report.substr(0, report.rfind("runtime=")); }

std::string nameLines(const std::string& data) {
  std::string lines;
  // The search wants a line break before the E, and the copied piece starts after that break and
  // ends with the line's own. Stepping on by one character keeps that closing break available as
  // the start of the next match, so neighbouring E lines are all found. An E line at the very
  // start of the text would be missed; these data files start with C.
  for (size_t at = 0; (at = data.find("\nE ", at)) != std::string::npos; ++at) {
    lines += data.substr(at + 1, data.find('\n', at + 1) - at);
  }
  return lines;
}

TEST(PanelconvertProgram, EveryBltDialectCountsAsTheSameBallotsInADataFile) {
  struct Dialect {
    const char* what;
    std::string text;
    // Placed directly before -o, so a value that is not empty must end with a space.
    const char* arguments;
    const char* warning;  // on standard error, or empty
  };
  const std::string names = "Ann \"Annie\" Archer\nBob Baker\nCat Cole\nZo\xC3\xAB Dunn\n";
  // Inside a quoted name, a quote is written twice. The names are also spread over two lines, two
  // to a line, so line breaks cannot be what separates them.
  const std::string quotedNames = "\"Ann \"\"Annie\"\" Archer\" \"Bob Baker\"\n\"Cat Cole\" \"Zo\xC3\xAB Dunn\"\n";
  const Dialect dialects[] = {
      {"names and title quoted", "4 2\n" + clubBallots + quotedNames + "\"Club committee\"\n", "", ""},
      {"names and title unquoted", "4 2\n" + clubBallots + names + "Club committee\n", "", ""},
      {"names quoted, title unquoted", "4 2\n" + clubBallots + quotedNames + "Club committee\n", "", ""},
      {"names unquoted, title quoted", "4 2\n" + clubBallots + names + "\"Club committee\"\n", "", ""},
      {"commas after the numbers", "4 2,\n3 1 2 3 0,\n2 2=3 1 0,\n2 4 1 0,\n1 3 0,\n1 4 - 2 0,\n0\n" + names +
           "Club committee\n", "", ""},
      {"CR LF without closing 0s", "4 2\r\n3 1 2 3\r\n2 2=3 1\r\n2 4 1\r\n1 3\r\n1 4 - 2\r\nAnn \"Annie\" Archer\r\n"
           "Bob Baker\r\nCat Cole\r\nZo\xC3\xAB Dunn\r\nClub committee\r\n", "", ""},
      {"the title first", "4 2\n" + clubBallots + "Club committee\n" + names, "--title-first ", ""},
      {"a name in Windows-1252", "4 2\n" + clubBallots + "Ann \"Annie\" Archer\nBob Baker\nCat Cole\nZo\xEB Dunn\n"
           "Club committee\n", "",
       "panelconvert: warning: club.blt line 11: 1 name is not UTF-8 and was read as Windows-1252\n"},
  };
  TempDir dir;
  writeFile(dir.path / "club.txt", clubData);
  // The hand-written data file is counted once, and its report is the yardstick for all dialects.
  const ProgramRun reference = runCommand("'" PANELPICK_PATH "' --quiet --report expected.txt club.txt", dir.path, "");
  ASSERT_EQ(reference.exitCode, 0) << reference.errors;
  const std::string expected = withoutRuntime(readFile(dir.path / "expected.txt"));
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.what);
    writeFile(dir.path / "club.blt", d.text);
    const ProgramRun run = runConvert(dir.path, std::string(d.arguments) + "-o converted.txt club.blt");
    // The folder is shared by all dialects, so after a failed conversion the previous
    // converted.txt would still be there and could pass for this one. Stopping here prevents that,
    // at the price of skipping the dialects that follow.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, d.warning);
    // The ballots are compared through the count further down; this covers the title and the
    // names.
    EXPECT_EQ(nameLines(readFile(dir.path / "converted.txt")), nameLines(clubData));
    const ProgramRun pick =
        runCommand("'" PANELPICK_PATH "' --quiet --report actual.txt converted.txt", dir.path, "");
    ASSERT_EQ(pick.exitCode, 0) << pick.errors;
    EXPECT_EQ(withoutRuntime(readFile(dir.path / "actual.txt")), expected);
  }
}

TEST(PanelconvertProgram, ACheckListsEveryProblemAndTheFirstPreferences) {
  struct CheckCase {
    const char* what;
    const char* arguments;
    std::string file;
    int exitCode;
    std::string report;
  };
  const CheckCase cases[] = {
      {"a BLT file with faulty ballots", "faulty.blt",
       "3 1\n2 1 2 0\n1 1 2 1 0\n1 3 - 1 0\n1 4 0\n1 3 3 0\n1 2 x 0\n4 0\n1 2=3 0\n0\n\"Ann\" \"Bob\" \"Zo\xEB\" "
       "\"Club\"\n",
       1,
       "faulty.blt: BLT file, 3 candidates, 1 seat, 4 ballot lines, 8 voters\n"
       "problems:\n"
       "  ballots ranking a candidate twice: 2 (lines 3, 6), refused\n"
       "  ballots with a skipped rank: 1 (line 4)\n"
       "  blank ballots (ranking nobody): 1 (line 8)\n"
       "  ballots naming an unknown candidate: 1 (line 5), refused\n"
       "  ballot lines that cannot be read: 1 (line 7), refused\n"
       "warning: faulty.blt line 11: 1 name is not UTF-8 and was read as Windows-1252\n"
       "first preferences:\n"
       "  A Ann: 2\n  B Bob: 1\n  C Zo\xC3\xAB: 2\n"
       "  (1 voter ranks several candidates first and counts for each of them)\n"
       "The file cannot be counted as it is.\n"},
      {"a BLT file that counts", "club.blt", smallBlt, 0,
       "club.blt: BLT file, 3 candidates, 1 seat, 2 ballot lines, 3 voters\nproblems: none found\n"
       "first preferences:\n  A Ann: 2\n  B Bob: 0\n  C Cat: 1\nThe file can be counted as it is.\n"},
      {"a BLT file that stops early", "cut.blt", "3 1\n1 1 1 0\n1 2 0\n", 1,
       "cut.blt: BLT file, 3 candidates, 1 seat, 1 ballot line\nproblems:\n"
       "  ballots ranking a candidate twice: 1 (line 2), refused\n"
       "refused: cut.blt line 3: the file ends after the ballots, before the candidates' names\n"
       "first preferences:\n  A: 0\n  B: 1\n  C: 0\nThe file cannot be counted as it is.\n"},
      {"a PrefLib file", "--seats 1 votes.soi", smallSoi, 0,
       "votes.soi: PrefLib file, 2 candidates, 1 seat, 1 ballot line, 2 voters\nproblems: none found\n"
       "first preferences:\n  A Ann: 0\n  B Bob: 2\nThe file can be counted as it is.\n"},
      {"a data file with more ballots than N", "votes.txt",
       "C 3\nN 2\nM 1\nF 2\nE A Ann\nB\n1 AB\n3 BA\n1 CA\n1 C\n", 1,
       "votes.txt: data file, 3 candidates, 1 seat, 2 ballot lines\nproblems:\n"
       "  ballot lines beyond the number the file announces, left out of a count: 2 (line 9, ...), refused\n"
       "  ballots whose leading number is not 1 (it is no weight): 1 (line 8)\n"
       "first preferences:\n  A Ann: 1\n  B: 1\n  C: 0\nThe file cannot be counted as it is.\n"},
      {"a data file that cannot be read", "--format data votes.dat", "C 3\nN 2\nM 1\nF 2\nB\n1 AB\n1 AZ\n", 1,
       "votes.dat: data file\n"
       "refused: votes.dat line 7: ballot 2 names candidate Z, but \"C\" is 3\n"
       "The file cannot be counted as it is.\n"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string arguments = c.arguments;
    // The file name is the last word of the arguments: "--seats 1 votes.soi" gives votes.soi.
    // Without a blank, rfind returns npos, and adding 1 wraps it to 0, so the whole string is
    // taken.
    writeFile(dir.path / arguments.substr(arguments.rfind(' ') + 1), c.file);
    const ProgramRun run = runConvert(dir.path, "--check " + arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.console, c.report);
    // A check puts its findings, warnings and refusals in the report on standard output, so
    // standard error stays empty even when the exit status is 1.
    EXPECT_EQ(run.errors, "");
  }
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
  // 2 means that the command line is at fault, 1 that a file could not be read, converted or
  // written. Too many seats gives 2 when --seats asked for them and 1 when the file's header did.
  int exitCode;
  const char* error;  // the whole of standard error; empty: any single line
};

TEST(PanelconvertProgram, FailuresGiveOneLineAnExitStatusAndNoFile) {
  // 4294967297 is 2 to the power 32 plus 1, which would pass as 1 seat if it were cut to 32 bits.
  // The output is compared with the input as a file and not as text, so another spelling, a link
  // and the redirected standard input are all recognised.
  const FailingRun cases[] = {
      {"no input", "", 2, ""},
      {"two inputs", "club.blt bad.blt", 2, ""},
      {"unknown option", "--weights club.blt", 2, ""},
      {"unknown format", "--format xlsx club.blt", 2, ""},
      {"no seats", "--seats 0 club.blt", 2, ""},
      {"negative seats", "--seats -1 club.blt", 2, ""},
      {"seats beyond 32 bits", "--seats 4294967297 club.blt", 2, ""},
      {"format not told by the name", "-o out.txt votes.txt", 2,
       "panelconvert: cannot tell the format of votes.txt from its name (.blt, .soc, .soi, .toc, .toi, .csv, .tsv, .json): "
       "give --format blt, preflib, csv or cvr\n"},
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
      {"a title written first, read last", "-o out.txt first.blt", 1,
       "panelconvert: first.blt line 4: the first text after the ballots, \"Club\", is in double quotes and the "
       "names after it are not, as a title written before the names would be: give --title-first to read the title "
       "first\n"},
      {"CR LF without closing 0s, and a name short", "-o out.txt short.blt", 1,
       "panelconvert: short.blt line 5: the file ends before the title (too few names: 3 candidate names and then "
       "the title are needed; 3 follow the ballots) (the ballots end on line 3 without the lone 0 that closes them)\n"},
      {"--format data without --check", "--format data -o out.txt votes.txt", 2,
       "panelconvert: a data file needs no conversion: --format data goes with --check\n"},
      {"--check with -o", "--check -o out.txt club.blt", 2, ""},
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
    // The whole folder is built anew for each case, so no case can see what an earlier one left.
    TempDir dir;
    writeFile(dir.path / "club.blt", smallBlt);
    writeFile(dir.path / "bad.blt", "3 1\n1 4 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    writeFile(dir.path / "votes.soi", smallSoi);
    // The content is valid BLT under a .txt name, so the conversion can fail only for want of a
    // format.
    writeFile(dir.path / "votes.txt", smallBlt);
    // Stands for an earlier result that a failed conversion must leave as it was.
    writeFile(dir.path / "old.txt", "earlier data\n");
    writeFile(dir.path / "full.blt", "# header\n3 3\n1 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    // The line "-1 -3" withdraws Ann and Cat, so Bob alone stands for the 1 seat.
    writeFile(dir.path / "few.blt", "3 1\n-1 -3\n1 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n");
    // The number of texts is right, 3 names and a title. Only the quotes, on the first text and
    // not on the rest, show that the title comes first.
    writeFile(dir.path / "first.blt", "3 1\n1 1 0\n0\n\"Club\"\nAnn\nBob\nCat\n");
    writeFile(dir.path / "short.blt", "3 1\r\n1 1 2\r\nAnn\r\nBob\r\nCat\r\n");
    std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "tests/panelconvert/withdrawn.blt",
                               dir.path / "withdrawn.blt");
    // The folder's name ends in .blt so that the format is known and the run gets as far as
    // opening it. It also serves as a step in the path ./sub.blt/../club.blt.
    std::filesystem::create_directory(dir.path / "sub.blt");
    std::filesystem::create_symlink("club.blt", dir.path / "link.blt");
    // Taken after the setup and before the run, so any difference later is the program's doing.
    const std::set<std::string> before = filesIn(dir.path);
    const ProgramRun run = runConvert(dir.path, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.console, "");
    if (*c.error != '\0') {
      EXPECT_EQ(run.errors, c.error);
    } else {
      // For these cases the wording is left free: the error must start with the program's name and
      // hold exactly one line break.
      EXPECT_EQ(run.errors.rfind("panelconvert: ", 0), 0u) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(filesIn(dir.path), before);
    // The listing shows names only, so an overwritten file would go unnoticed there. The contents
    // of the earlier output and of the input are therefore checked as well.
    EXPECT_EQ(readFile(dir.path / "old.txt"), "earlier data\n");
    EXPECT_EQ(readFile(dir.path / "club.blt"), smallBlt);
  }
}

}  // namespace
