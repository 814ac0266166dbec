// The counting programs run with a data file on their command line: the
// summary a returning officer reads out, the JSON result a script reads,
// warnings, progress, and what a failed write of the result does.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "program_runner.h"
#include "results/sha256.h"

namespace {

namespace fs = std::filesystem;

// Both paths are quoted once here for use in shell commands. The tests also tell the two programs
// apart by the address of these strings, so a case must point at them and not at a copy.
const std::string pick = shellQuoted(PANELPICK_PATH), rank = shellQuoted(PANELRANK_PATH);
// A named run's console ends with wall time and processors; a report, as the
// classic console, with the classic run-time line.
const std::regex countedLine(R"(counted in \d+\.\d\d s on (1 processor|\d+ processors)\n)");
// The classic line changes from run to run, so tests that compare whole reports match it with this
// pattern and cut it off.
const std::regex classicRuntimeLine(R"(runtime=\d+ seconds \(\d+ processor timer ticks\)\n)");

// The real elections are found from the source folder, so the tests do not depend on the folder
// they are started in.
fs::path election(const char* name) { return fs::path(SOURCE_DIR) / "tests/data/elections" / name; }

// The console without its last line, which must be the run-time line.
std::string consoleBeforeRuntime(const std::string& console, const std::regex& runtimeLine = countedLine) {
  // The search starts before the final line break, so it finds the break that ends the line
  // before. In "a\nb\n" it starts at 2 and finds 1, which leaves "b\n" as the last line.
  const size_t last = console.rfind('\n', console.size() - 2);
  const std::string tail = console.substr(last == std::string::npos ? 0 : last + 1);
  // EXPECT, not ASSERT: the function returns a value, and the caller's comparison of the remaining
  // text is still useful if the last line is wrong.
  EXPECT_TRUE(std::regex_match(tail, runtimeLine)) << console;
  // A console of one line has nothing before its run time, so the result is empty.
  return console.substr(0, last == std::string::npos ? 0 : last + 1);
}

// The program points to pick or rank, which also decides the name of the report expected. The
// summary is the console up to its run-time line, compared in full.
struct SummaryCase {
  const char* what;
  const std::string* program;
  std::string data;
  std::string summary;
};

TEST(CountProgram, SummarySaysWhoIsElectedByNameAndHowTheResultWasReached) {
  const SummaryCase cases[] = {
      {"unbeaten, names with = and :", &pick,
       "C 3 N 3 M 1 F 2\nE Club vote\nE A Ann Lee\nE B = Bob\nE C: Cat\nB\n1 ABC\n1 ABC\n1 BCA\n",
       "Club vote\n3 candidates, 1 seat, 3 ballots, 2 ballot types\nElected:\n  A  Ann Lee\n"
       "Result: unbeaten (one winning set beats every other)\n"},
      {"a tie broken, no names", &pick,
       "C 3\nN 8\nM 2\nF 2\nE Two seats.\nB\n1 ACB\n1 ACB\n1 ACB\n1 ABC\n1 BAC\n1 BCA\n1 CAB\n1 CBA\n",
       "Two seats.\n3 candidates, 2 seats, 8 ballots, 6 ballot types\nElected:\n  A\n  C\n"
       "Result: tie between 2 winning sets, broken by pairwise vote totals (order A, C, B)\n"},
      {"a tie left open", &pick, "C 4\nN 5\nM 1\nF 2\nE Mirror images.\nB\n1 ABC\n1 ABC\n1 BAC\n1 BAC\n1 CD\n",
       "Mirror images.\n4 candidates, 1 seat, 5 ballots, 3 ballot types\n"
       "Result: tie left open: 2 winning sets that neither strongest paths nor pairwise vote totals separate\n"
       "Set 1 (the report's winning set: 0):\n  A\nSet 2 (the report's winning set: 1):\n  B\n"},
      {"places, one settled by candidate order", &rank, "C 3 N 4 M 1 F 2\nE A Ann\nE B Bob\nE C Cy\nB\n1 AB\n1 BA\n1 C\n1 C\n",
       "3 candidates, 4 ballots, 3 ballot types\nPlaces:\n"
       "  1. A  Ann  (settled by candidate order among equally strong candidates)\n  2. C  Cy\n  3. B  Bob\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, so a report left by an earlier case cannot satisfy the
    // check that this run wrote one.
    TempDir dir;
    writeFile(dir.path / "votes.txt", c.data);
    const ProgramRun run = runCommand(*c.program + " votes.txt", dir.path, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(consoleBeforeRuntime(run.console), c.summary);
    // Naming the data file on the command line adds the summary but does not replace the report:
    // panelpick still writes output.txt and panelrank output1.txt.
    EXPECT_TRUE(fs::exists(dir.path / (c.program == &pick ? "output.txt" : "output1.txt")));
  }
}

TEST(CountProgram, TheClassicRunIsUnchangedByTheCommandLine) {
  // The report of the classic run and of a named file are the same bytes.
  TempDir dir;
  fs::copy(election("glasgow-2007-langside.txt"), dir.path / "votes.txt");
  // The classic run has no arguments and reads the name of the data file from standard input.
  const ProgramRun classic = runProgram(PANELPICK_PATH, dir.path, "votes.txt\n");
  // The report is read before the second run, so the last check can tell whether that run touched
  // output.txt.
  const std::string classicReport = readFile(dir.path / "output.txt");
  EXPECT_EQ(classic.console.rfind("Please insert the name of the data file.\nwinning set: ", 0), 0u);
  const ProgramRun named = runCommand(pick + " --threads 2 --report other.txt votes.txt", dir.path, "");
  EXPECT_EQ(named.exitCode, 0);
  // The run-time lines are cut off both reports, and everything before them must be equal even
  // though the second run sets its number of threads.
  EXPECT_EQ(consoleBeforeRuntime(readFile(dir.path / "other.txt"), classicRuntimeLine),
            consoleBeforeRuntime(classicReport, classicRuntimeLine));
  EXPECT_EQ(readFile(dir.path / "output.txt"), classicReport) << "--report moved the report elsewhere";
}

TEST(CountProgram, StandardInputAndAConversionPipedIn) {
  TempDir dir;
  // The file withdraws candidate 4, so three of the four remain. Its ballot lines stand for 3, 2,
  // 2 and 1 ballots, which gives the 8 ballots of 4 types expected below. Two of them hold equal
  // ranks, once with "=" and once in brackets.
  writeFile(dir.path / "club.blt", "4 2\n-4\n3 1 2 3 0\n2 2=3 1 0\n2 (3 1) 2 0\n1 4 1 0\n0\n"
                                   "\"Ann\" \"Bob\" \"Cat\" \"Dan\"\n\"Club committee\"\n");
  // A shell pipe ends with the exit code of its last program, so the code checked here is
  // panelpick's.
  const ProgramRun run =
      runCommand(shellQuoted(PANELCONVERT_PATH) + " club.blt | " + pick + " -", dir.path, "");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(consoleBeforeRuntime(run.console),
            "Club committee\n3 candidates, 2 seats, 8 ballots, 4 ballot types\nElected:\n  A  Ann\n  B  Bob\n"
            "Result: unbeaten (one winning set beats every other)\n");
  const ProgramRun failing = runCommand(pick + " -", dir.path, "C 3 N 2 M 1 F 2\nB\n1 AB\n1 DC\n");
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_EQ(failing.errors, "panelpick: standard input line 4: ballot 2 names candidate D, but \"C\" is 3\n");
}

// Only the start of each text is given, because the help and some messages go on with wording that
// these cases do not fix.
struct UsageCase {
  const char* arguments;
  int exitCode;
  const char* console;  // its start
  const char* error;    // its start
};

TEST(CountProgram, HelpVersionAndMisuse) {
  // Misuse ends with exit code 2, unlike bad data, which ends with 1. For a shard K/N, K runs from
  // 1 to N, so both 0/4 and 5/4 are refused.
  const UsageCase cases[] = {
      {"--help", 0, "Elects a winning set", ""},
      {"--version", 0, "panelpick " PANEL_VERSION "\n", ""},
      {"--threads 0 votes.txt", 2, "", "panelpick: --threads: Value 0 not in range"},
      {"--frobnicate", 2, "", "panelpick: The following argument was not expected: --frobnicate"},
      {"a.txt b.txt", 2, "", "panelpick: one DATAFILE only (several files only with --merge"},
      {"--shard 0/4 votes.txt", 2, "", "panelpick: --shard takes K/N, shard K of N counted from 1"},
      {"--shard 5/4 votes.txt", 2, "", "panelpick: --shard takes K/N"},
      {"--shard 3 votes.txt", 2, "", "panelpick: --shard takes K/N"},
      {"--shard 1/2", 2, "", "panelpick: --shard needs DATAFILE"},
      {"--shard 1/2 --report r.txt votes.txt", 2, "", "panelpick: a shard writes no report or result, only its shard file (--out): --report goes with --merge"},
      {"--out s.bin votes.txt", 2, "", "panelpick: --out names a shard file: it goes with --shard"},
      {"--merge votes.txt", 2, "", "panelpick: --merge takes the shard files and then the data file"},
      {"--merge --shard 1/2 a b", 2, "", "panelpick: --shard excludes --merge"},
      {"--report - votes.txt", 2, "", "panelpick: --report: the report is a file"},
      {"--progress --no-progress votes.txt", 2, "", "panelpick: --progress excludes --no-progress"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    const ProgramRun run = runCommand(pick + " " + c.arguments, dir.path, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    // rfind from position 0 can only match at the start, so this is a test for a prefix.
    EXPECT_EQ(run.console.rfind(c.console, 0), 0u) << run.console;
    EXPECT_EQ(run.errors.rfind(c.error, 0), 0u) << run.errors;
    if (c.exitCode != 0) {
      // The first line break is also the last character, so the error is exactly one complete
      // line, without a usage text behind it.
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
  }
  TempDir dir;
  const ProgramRun version = runCommand(rank + " --version", dir.path, "");
  EXPECT_EQ(version.console, "panelrank " PANEL_VERSION "\n");
}

TEST(CountProgram, WarningsGoToStandardErrorAndTheCountGoesOn) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 3 N 4 M 1 F 2\nE A Ann\nB\n2 AB\n1 ab\n3 BC\n1 C\n");
  for (const std::string* program : {&pick, &rank}) {
    // --quiet empties the console but must not hide the warnings, and warnings leave the exit code
    // at 0.
    const ProgramRun run = runCommand(*program + " --quiet votes.txt", dir.path, "");
    const std::string name = program == &pick ? "panelpick" : "panelrank";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors,
              name + ": warning: votes.txt line 4: 2 ballots have a leading number other than 1: leading numbers are "
                     "not weights: every ballot counts once\n" +
                  name + ": warning: votes.txt line 5: 1 ballot line holds lower-case letters or digits, which name "
                         "no candidate and are skipped\n" +
                  name + ": warning: votes.txt line 5: 1 ballot ranks nobody; each still counts as a ballot\n" + name +
                  ": warning: votes.txt: 2 candidates have no name line while others have one: B, C\n");
  }
}

TEST(CountProgram, BallotsBeyondWhatNAnnouncesAreWarnedOf) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 3 N 2 M 1 F 1\nB\n1 1 2 3\n1 2 1 3\n1 3 1 2\n1 3 2 1\n");
  for (const std::string* program : {&pick, &rank}) {
    const ProgramRun run = runCommand(*program + " --quiet --json result.json votes.txt", dir.path, "");
    const std::string name = program == &pick ? "panelpick" : "panelrank";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, name + ": warning: votes.txt line 5: 2 lines after the ballots start with a number as a "
                                 "ballot does, beyond the 2 ballots that \"N\" announces: they are left out of the "
                                 "count\n");
    const nlohmann::json json = nlohmann::json::parse(readFile(dir.path / "result.json"));
    // The size is asserted first because the JSON is const, and operator[] does not check the
    // range of a const array.
    ASSERT_EQ(json["warnings"].size(), 1u);
    EXPECT_EQ(json["warnings"][0]["kind"], "extraBallots");
    EXPECT_EQ(json["warnings"][0]["count"], 2);
    EXPECT_EQ(json["warnings"][0]["firstLine"], 5);
  }
}

// Splits a report into its lines.
std::vector<std::string> linesOf(const std::string& text) {
  // The line break at the end of the text adds no empty line, but empty lines in between are kept:
  // "a\n\nb\n" gives three lines. The tests that index into a report rely on this.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes a number with six decimals, as the reports do, so 2.5 becomes "2.500000". JSON numbers
// can then be compared with report lines as text.
std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(CountProgram, JsonResultOfARealElectionAgreesWithTheReport) {
  TempDir dir;
  const fs::path data = election("ireland-2002-dublin-west.txt");
  const ProgramRun run = runCommand(pick + " --quiet --json result.json " + shellQuoted(data.string()), dir.path, "");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json json = nlohmann::json::parse(readFile(dir.path / "result.json"));
  const std::vector<std::string> report = linesOf(readFile(dir.path / "output.txt"));

  // The digest is worked out here from the file's bytes, so the one in the result must belong to
  // the file as it stands on disk.
  Sha256 digest;
  digest.add(readFile(data));
  EXPECT_EQ(json["program"], "panelpick");
  EXPECT_EQ(json["version"], PANEL_VERSION);
  EXPECT_EQ(json["dataFile"]["path"], data.string());
  EXPECT_EQ(json["dataFile"]["sha256"], digest.hex());
  EXPECT_EQ(json["candidates"].size(), 9u);
  EXPECT_EQ(json["candidates"][0]["label"], "A");
  EXPECT_TRUE(json["candidates"][0]["name"].is_string());
  EXPECT_EQ(json["seats"], 3);
  EXPECT_EQ(json["ballots"], 29988);
  EXPECT_EQ(json["ballotTypes"], 10230);

  // Each candidate set's line: number, labels, then the strengths in "%f".
  const nlohmann::json& sets = json["candidateSets"];
  // A candidate set has one member more than there are seats: 4 of 9 candidates make 126 sets. The
  // size also guards the indexes into the report below.
  ASSERT_EQ(sets.size(), 126u);
  // The report starts with one line for each candidate set, so entry s of the JSON belongs to line
  // s of the report.
  for (size_t s = 0; s < sets.size(); ++s) {
    std::string line = std::to_string(sets[s]["set"].get<int>()) + " ";
    for (const auto& member : sets[s]["members"]) line += member.get<std::string>() + " ";
    for (size_t k = 0; k < sets[s]["strengths"].size(); ++k) {
      // The labels already end with a blank, so only the second and later strengths put one in
      // front.
      line += (k > 0 ? " " : "") + fixed(sets[s]["strengths"][k].get<double>());
    }
    ASSERT_EQ(line, report[s]) << "set " << s + 1;
  }
  // The result block: an empty line, then "winning set: i" and the labels.
  ASSERT_EQ(json["elected"].size(), 1u);
  EXPECT_EQ(json["outcome"], "unbeaten");
  // With a single unbeaten set nothing had to be broken: the elected set is that set itself, and
  // the tie-break order stays empty.
  EXPECT_EQ(json["unbeaten"], json["elected"]);
  EXPECT_EQ(json["tieBreakOrder"].size(), 0u);
  const nlohmann::json& elected = json["elected"][0];
  std::string labels;
  for (const auto& member : elected["members"]) labels += member["label"].get<std::string>() + " ";
  // After the 126 set lines comes an empty line at index 126, so the winning set stands at 127 and
  // its labels at 128.
  EXPECT_EQ(report[sets.size() + 1], "winning set: " + std::to_string(elected["index"].get<int>()));
  EXPECT_EQ(report[sets.size() + 2], labels);
}

TEST(CountProgram, RankJsonAgreesWithTheReport) {
  TempDir dir;
  // With --json - the result goes to the console, and the whole console is parsed below. Any
  // summary or run-time line beside it would make the parse throw.
  const ProgramRun run =
      runCommand(rank + " --json - " + shellQuoted(election("ers-70.txt").string()), dir.path, "");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const nlohmann::json json = nlohmann::json::parse(run.console);
  const std::vector<std::string> report = linesOf(readFile(dir.path / "output1.txt"));
  // One position runs through the whole report while the places are read in order, so a line too
  // many or too few shifts every later comparison.
  size_t line = 0;
  for (const auto& place : json["places"]) {
    // Not every place has to come with a matrix. One without it has no matrix rows in the report
    // either, and its line about the place follows at once.
    if (place.contains("matrix")) {
      const auto& labels = place["matrix"]["candidates"];
      for (size_t i = 0; i < labels.size(); ++i) {
        std::string row = labels[i].get<std::string>();
        for (const auto& value : place["matrix"]["strengths"][i]) row += " " + fixed(value.get<double>());
        ASSERT_EQ(row, report[line++]);
      }
    }
    EXPECT_EQ(report[line++], "The " + std::to_string(place["place"].get<int>()) + ". place goes to candidate " +
                                  place["candidate"]["label"].get<std::string>() + ".");
    // An empty line follows a place only while the report goes on, so the last place is not asked
    // for one.
    if (line < report.size()) {
      EXPECT_EQ(report[line++], "");
    }
  }
  // Every line must have been used up, or the report says something that the JSON leaves out.
  EXPECT_EQ(line, report.size());
}

TEST(CountProgram, ProgressOnATerminalOnlyAndNeverInTheReport) {
  TempDir dir;
  fs::copy(election("ireland-2002-meath.txt"), dir.path / "votes.txt");
  // script gives the program a pseudo-terminal and writes what it shows to typescript.
  const ProgramRun terminal =
      runCommand("script -qfec " + shellQuoted(std::string(PANELPICK_PATH) + " --threads 2 votes.txt") + " typescript",
                 dir.path, "");
  // The option -e makes script hand on the exit code of the program it runs. Without it this check
  // would only speak of script itself.
  EXPECT_EQ(terminal.exitCode, 0) << terminal.errors;
  const std::string shown = readFile(dir.path / "typescript");
  EXPECT_NE(shown.find("candidate sets evaluated: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 3003 sets"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r"), std::string::npos) << shown;
  // Progress belongs to the terminal, and none of it may get into the report of the same run.
  EXPECT_EQ(readFile(dir.path / "output.txt").find("evaluated"), std::string::npos);

  // Here standard error is no terminal, so no progress is shown unless --progress asks for it, as
  // the next run does.
  const ProgramRun piped = runCommand(pick + " --threads 2 votes.txt", dir.path, "");
  EXPECT_EQ(piped.errors, "");
  const ProgramRun asked = runCommand(pick + " --progress --threads 2 votes.txt", dir.path, "");
  EXPECT_NE(asked.errors.find("comparing winning sets: "), std::string::npos) << asked.errors;
}

TEST(CountProgram, AResultThatCannotReachTheConsoleFailsTheRun) {
  // Writing to /dev/full fails as on a full disk, and >&- starts the program with its standard
  // output closed. Each is tried with the data file on the command line and in the classic way,
  // with the name read from standard input.
  const char* commands[] = {" votes.txt >/dev/full", " votes.txt >&-", " <votes.in >/dev/full", " <votes.in >&-"};
  for (const char* command : commands) {
    for (const std::string* program : {&pick, &rank}) {
      SCOPED_TRACE(*program + command);
      TempDir dir;
      writeFile(dir.path / "votes.txt", "C 3 N 3 M 1 F 2\nB\n1 ABC\n1 ABC\n1 BCA\n");
      // This holds the name of the data file, not ballots: it is what a classic run reads from
      // standard input.
      writeFile(dir.path / "votes.in", "votes.txt\n");
      const ProgramRun run = runCommand(*program + command, dir.path, "");
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.errors.rfind(program == &pick ? "panelpick: cannot write to standard output: "
                                                  : "panelrank: cannot write to standard output: ",
                                 0),
                0u)
          << run.errors;
      // The failure is told once. A second message, for instance from another attempt to write at
      // exit, would fail here.
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    }
  }
}

#ifdef PANEL_LIMITS_APPLY
// AddressSanitizer reserves terabytes of address space, so this runs on the
// plain build only. Threads that cannot start, or memory that runs out,
// end in one line and exit 1, or the count simply goes on with fewer threads.
TEST(CountProgram, UnderAnAddressSpaceLimitNoSignalEndsTheRun) {
  TempDir dir;
  fs::copy(election("ireland-2002-dublin-north.txt"), dir.path / "votes.txt");
  // The limits in KiB run from about 20 MiB to 256 MiB, so that memory may run out at different
  // stages, from starting up to starting the threads.
  for (const int kilobytes : {20000, 40000, 60000, 100000, 150000, 262144}) {
    for (const std::string* program : {&pick, &rank}) {
      SCOPED_TRACE(testing::Message() << *program << " under " << kilobytes << " KiB");
      // ulimit lowers the limit of the shell that runs the command and of the program it starts,
      // so it does not reach this test or the next run.
      const ProgramRun run = runCommand("ulimit -v " + std::to_string(kilobytes) + "; " + *program +
                                            " --quiet --threads 12 votes.txt",
                                        dir.path, "", 60);
      // Both ends are allowed, since it depends on the machine whether a limit is enough. A
      // program killed by a signal gives neither code.
      EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.errors;
      if (run.exitCode == 1) {
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
      }
    }
  }
}
#endif

}  // namespace

namespace {

// The README's table of commands, each run as written from a folder that
// holds the build, the examples and the tests as the repository does.
TEST(CountProgram, TheReadmeCommandsWorkAsWritten) {
  const std::string readme = readFile(fs::path(SOURCE_DIR) / "README.md");
  std::vector<std::string> commands;
  for (const char* heading : {"## Command line", "## Counting the ballots you have"}) {
    const size_t section = readme.find(heading);
    ASSERT_NE(section, std::string::npos) << heading;
    // The section ends at the next heading of the same level. If there is none, the length becomes
    // very large and substr stops at the end of the text.
    const std::string table = readme.substr(section, readme.find("\n## ", section + 1) - section);
    for (const std::string& line : linesOf(table)) {
      // Only table rows whose first cell starts as code hold a command, which passes over the
      // header row, the rule below it and the text around the table.
      if (line.rfind("| `", 0) != 0) continue;
      // The opening "| `" is three characters long, so the command starts at 3 and its length is
      // the position of the closing mark less 3.
      std::string command = line.substr(3, line.find("` |") - 3);
      // A pipe inside a Markdown table is written with a backslash, which must go before the shell
      // sees the command. Each round shortens the text, so the loop ends.
      for (size_t at; (at = command.find("\\|")) != std::string::npos;) command.replace(at, 2, "|");
      commands.push_back(command);
    }
  }
  // If the README's layout changed so that no rows were found, the loop below would pass without
  // running anything. This minimum prevents that.
  ASSERT_GE(commands.size(), 11u);
  TempDir dir;
  // Links stand in for the repository's folders, so relative paths in the commands work while
  // files written to the current folder stay in the temporary one.
  fs::create_directory_symlink(fs::path(PANELPICK_PATH).parent_path(), dir.path / "build");
  fs::create_directory_symlink(fs::path(SOURCE_DIR) / "examples", dir.path / "examples");
  fs::create_directory_symlink(fs::path(SOURCE_DIR) / "tests", dir.path / "tests");
  // All commands share one folder and run in the README's order, so a later one can use a file
  // that an earlier one wrote.
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const ProgramRun run = runCommand(command, dir.path, "", 60);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const bool writesAFile = command.find("panelconvert") != std::string::npos && command.find(" -o ") != std::string::npos;
    // The two sides must be equal, so this checks both ways: --quiet and a conversion with -o
    // print nothing, and every other command must print something.
    EXPECT_EQ(run.console.empty(), command.find("--quiet") != std::string::npos || writesAFile) << run.console;
  }
  // These files are left behind by the commands above, so an exit code of 0 without any output
  // file is not enough.
  EXPECT_TRUE(fs::exists(dir.path / "ranking.txt"));
  EXPECT_EQ(nlohmann::json::parse(readFile(dir.path / "result.json"))["outcome"], "unbeaten");
}

}  // namespace
