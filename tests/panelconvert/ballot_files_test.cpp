// Spreadsheets and cast-vote-record reports: each read, converted and counted
// as the same ballots written by hand as a data file; their bad files; and
// the CSV library's split against the portable one the page uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "input/data_file.h"
#include "input/input_error.h"
#include "program_runner.h"
#include "sources/ballot_file.h"
#include "sources/csv_records.h"
#include "sources/sheet_reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path ballotFiles = fs::path(SOURCE_DIR) / "tests/panelconvert/ballot_files";

struct Converted {
  Election election;
  std::vector<SourceWarning> warnings;
};

// Takes a text along the whole path: the format is chosen, the ballots are read, the election is
// completed with its number of seats, written as a data file and read back by the data file
// reader. The tests therefore compare what a counting program would see, and a fault in any of
// these steps shows.
Converted convertText(const std::string& fileName, const std::string& text, const SourceOptions& options = {}) {
  const std::optional<SourceFormat> format = chooseSourceFormat(options, fileName, text);
  // A logic_error is neither an InputError nor a UsageError, so a mistake in a test's own set-up
  // cannot pass for a refused file.
  if (!format || *format == SourceFormat::data) throw std::logic_error("no ballot file: " + fileName);
  CharStream stream(text);
  SourceElection source = readSourceFile(stream, fileName, text.size(), *format, options, fileName);
  // Has to come before the data file is written, since it yields the number of seats that the M
  // entry needs.
  const uint32_t seats = completeForDataFile(source, options, fileName, fileName);
  Converted converted{electionFromText(dataFileBytes(source, seats)), source.warnings};
  return converted;
}

// Returns the texts of the E lines in file order: the title first, then the candidates' names.
std::vector<std::string> names(const Election& election) {
  std::vector<std::string> lines;
  for (const FreeText& text : election.freeText) lines.push_back(text.text);
  return lines;
}

struct SameBallotsCase {
  const char* file;
  SourceOptions options;
  bool repeatedNames;  // a row names a candidate twice
};

// Spreadsheets carry no number of seats, so the tests that read them have to supply it.
SourceOptions seats(uint32_t count) {
  SourceOptions options;
  options.seatCount = count;
  return options;
}

const SameBallotsCase sameBallotsCases[] = {
    {"club.csv", seats(2), false},                   // candidate columns, BOM, CR LF, weights, 0 and - unranked
    {"club-ranks.tsv", seats(2), true},              // rank columns by tabs, a quoted name, a tie by repetition
    {"club-ranks-semicolons.csv", seats(2), true},   // rank columns out of order, semicolons, a blank line
    {"club-records.json", SourceOptions(), false},   // cast-vote records: seats, snapshots, write-ins, overvotes
};

TEST(BallotFiles, EachReadsAsTheSameBallotsWrittenAsADataFile) {
  // The hand-written data file is the yardstick. Ballot types are compared in their order, so each
  // ballot file has to bring them up in the same order as this one.
  const Election expected = electionFromText(readFile(ballotFiles / "club.txt"));
  for (const SameBallotsCase& c : sameBallotsCases) {
    SCOPED_TRACE(c.file);
    const Converted converted = convertText(c.file, readFile(ballotFiles / c.file), c.options);
    const Election& election = converted.election;
    EXPECT_EQ(election.candidateCount, expected.candidateCount);
    EXPECT_EQ(election.seatCount, expected.seatCount);
    EXPECT_EQ(election.ballotCount, expected.ballotCount);
    EXPECT_EQ(election.ballotTypes, expected.ballotTypes);
    EXPECT_EQ(election.ballotTypeWeights, expected.ballotTypeWeights);
    // The names, after the title line (the file's name, or the report's election and contest).
    std::vector<std::string> got = names(election), want = names(expected);
    // Asserted because the next line steps past the first element, which an empty list does not
    // have.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), std::vector<std::string>(want.begin() + 1, want.end()));
    // A file with repeated names gets one warning for all its rows together; the others get none.
    EXPECT_EQ(converted.warnings.size(), c.repeatedNames ? 1u : 0u);
  }
}

// The counting programs take each file as it is, with the reports of its data file.
TEST(BallotFiles, CountedDirectlyTheReportsAreTheDataFilesReports) {
  TempDir dir;
  // Runs a program in the temporary folder and returns its report. The two programs write to
  // different file names, and the line with the running time is taken out because it changes from
  // run to run.
  const auto count = [&](const char* program, const std::string& arguments) {
    const ProgramRun run = runCommand(shellQuoted(program) + " --quiet " + arguments, dir.path, "", 60);
    EXPECT_EQ(run.exitCode, 0) << arguments << ": " << run.errors;
    return withoutRuntime(readFile(dir.path / (std::string(program) == PANELPICK_PATH ? "output.txt" : "output1.txt")));
  };
  // The reports on the plain data file come first and serve as the expected text for every other
  // format.
  const std::string pickReport = count(PANELPICK_PATH, shellQuoted((ballotFiles / "club.txt").string()));
  const std::string rankReport = count(PANELRANK_PATH, shellQuoted((ballotFiles / "club.txt").string()));
  for (const SameBallotsCase& c : sameBallotsCases) {
    SCOPED_TRACE(c.file);
    const std::string file = shellQuoted((ballotFiles / c.file).string());
    // The records file states its seats itself, so the option is left out there and the program
    // has to find them in the file.
    const std::string seatOption = c.options.seatCount != 0 ? "--seats 2 " : "";
    EXPECT_EQ(count(PANELPICK_PATH, seatOption + file), pickReport);
    EXPECT_EQ(count(PANELRANK_PATH, file), rankReport);  // panelrank needs no seats
  }
  // A report sent to the console shows two things that the text comparison above cannot: which
  // format was recognised, and the title put together from election and contest.
  const ProgramRun json = runCommand(shellQuoted(PANELPICK_PATH) + " --json - " +
                                         shellQuoted((ballotFiles / "club-records.json").string()),
                                     dir.path, "", 60);
  EXPECT_NE(json.console.find("\"format\":\"cvr\""), std::string::npos) << json.console;
  EXPECT_NE(json.console.find("\"title\":\"Club: Board\""), std::string::npos) << json.console;
}

struct LayoutCase {
  const char* text;
  const char* options;  // --layout, --delimiter
  const char* expected;  // the data file's ballot lines
};

// Each expected line starts with the ballot's leading 1, followed by one rank per candidate. In
// "A,B;C,D" the commas outnumber the semicolon two to one, so the semicolon has to be named; the
// candidates are then "A,B" and "C,D".
const LayoutCase layoutCases[] = {
    // Candidate columns: equal numbers tie, numbers need not be consecutive.
    {"A,B,C\n3,3,7\n", "", "1 3 3 7\n"},
    // A header that reads as ranks, forced to be candidates.
    {"Rank 1,Rank 2\n2,1\n", "candidates", "1 2 1\n"},
    // Rank columns forced: the columns' own order, whatever the headers say.
    {"x,y\nB,A\n", "ranks", "1 1 2\n"},
    // A tab is the delimiter the header uses most.
    {"A\tB\tC,D\n1\t2\t3\n", "", "1 1 2 3\n"},
    {"A,B;C,D\n1;2\n", "semicolon", "1 1 2\n"},
    // A repeated name lifts those since its first place to it: A 1, B C 2, D 5.
    {"Rank 1,Rank 2,Rank 3,Rank 4,Rank 5\nA,B,C,B,D\n", "", "1 1 2 2 5\n"},
};

TEST(BallotFiles, SpreadsheetLayoutsAndDelimiters) {
  for (const LayoutCase& c : layoutCases) {
    SCOPED_TRACE(c.text);
    SourceOptions options = seats(1);
    // One string stands for either option, as no word is both a layout and a delimiter. An empty
    // one leaves both to be worked out from the header.
    const std::string forced = c.options;
    if (forced == "candidates" || forced == "ranks") options.layoutName = forced;
    if (forced == "semicolon") options.delimiterName = forced;
    std::string text;
    try {
      // The block is called on the spot, so the stream lives just as long as the reading needs it
      // and only the finished source is passed on.
      text = dataFileBytes([&] {
        CharStream stream(std::string_view(c.text));
        SourceElection source = readSourceFile(stream, "t.csv", std::strlen(c.text), SourceFormat::sheet, options, "t.csv");
        completeForDataFile(source, options, "t.csv", "t.csv");
        return source;
      }(), 1);
    } catch (const InputError& e) {
      ADD_FAILURE() << e.what();
      // Without this the check below would search an empty text: find gives npos, adding 3 wraps
      // round to 2, and substr throws because 2 lies beyond the end.
      continue;
    }
    // Skips the entries and the B line, whose three characters "\nB\n" are found just before the
    // first ballot.
    EXPECT_EQ(text.substr(text.find("\nB\n") + 3), c.expected);
  }
}

TEST(BallotFiles, RankColumnHeaders) {
  // Zero means that the header is no rank column. That holds for a bare number, a rank word
  // without a number, rank 0, and a number after a word that says nothing of ranks, as in "Ward
  // 3".
  const std::pair<const char*, uint32_t> headers[] = {
      {"Rank 1", 1}, {"rank_12", 12}, {"1st choice", 1}, {"2nd Choice", 2}, {"Choice 3", 3}, {"3rd", 3},
      {"Preference 4", 4}, {"pref. 5", 5}, {"Ann", 0}, {"2", 0}, {"Rank", 0}, {"Rank 0", 0}, {"Ward 3", 0},
  };
  for (const auto& [header, number] : headers) EXPECT_EQ(rankColumnNumber(header), number) << header;
}

struct BadFileCase {
  const char* file;
  const char* text;
  // Only the start of the message, so that words taken from the JSON parser need not be spelled
  // out.
  const char* message;
};

const BadFileCase badFileCases[] = {
    {"v.csv", "A,B\n1,x\n", "v.csv row 2, column 2 (\"B\"): \"x\" is no rank"},
    {"v.csv", "A,B\n1,-2\n", "v.csv row 2, column 2 (\"B\"): \"-2\" is no rank"},
    {"v.csv", "A,B\n1,99999999999\n", "v.csv row 2, column 2 (\"B\"): \"99999999999\" is no rank"},
    {"v.csv", "A,B,Weight\n1,2,1.5\n", "v.csv row 2, column 3 (\"Weight\"): \"1.5\" is no weight"},
    {"v.csv", "A,B\n1,2\n\n1,2,3\n", "v.csv row 4: 3 cells, but the header names 2 columns"},
    {"v.csv", "A,B\n1,\"2\n", "v.csv row 2, column 2 (\"B\"): a quoted cell is not closed"},
    {"v.csv", "A,B\n1,2\"\n", "v.csv row 2, column 2 (\"B\"): a double quote inside a cell"},
    {"v.csv", "A,B\n\"1\"2,1\n", "v.csv row 2, column 1 (\"A\"): a double quote inside a cell"},
    {"v.csv", "A,A\n1,2\n", "v.csv row 1, column 2 (\"A\"): the header names candidate \"A\" twice"},
    {"v.csv", "A,,B\n1,2,3\n", "v.csv row 1, column 2 (\"\"): a candidate column without a name"},
    {"v.csv", "Rank 1,Notes\nA,x\n", "v.csv row 1, column 2 (\"Notes\"): neither a rank column"},
    {"v.csv", "Rank 1,1st choice\nA,B\n", "v.csv row 1, column 2 (\"1st choice\"): a second column for rank 1"},
    {"v.csv", "Weight,Count\n1,1\n", "v.csv row 1: the header names more than one weight"},
    {"v.csv", "", "v.csv: no header row"},
    {"v.csv", "Rank 1,Rank 2\n,\n", "v.csv: no row names a candidate"},
    {"v.csv", "A,B,Count\n1,2,0\n", "v.csv: no ballots"},
    {"v.json", "{\"CVR\": [", "v.json line 1: not a JSON report: "},
    {"v.json", "{\"CVR\"\x7f}", "v.json line 1: not a JSON report: "},  // the parser's words quote the byte
    {"v.json", "{\n\"Election\": []\n}", "v.json: no \"CVR\" list"},
    {"v.json", "{\"Election\": [{\"Contest\": [{\"@id\": \"k\"}]}], \"CVR\": []}",
     "v.json: contest \"k\" has no selection and no mark that counts"},
    {"v.json", "{\"Election\": [{\"Contest\": [{\"@id\": \"k\", \"ContestSelection\": [{\"@id\": \"s\"}]}]}], \"CVR\": []}",
     "v.json: no cast-vote record holds contest \"k\""},
    {"v.json", "{\"CVR\": [{\"CurrentSnapshotId\": \"b\", \"CVRSnapshot\": [{\"@id\": \"a\"}]}]}",
     "v.json line 1: cast-vote record 1: no snapshot has the CurrentSnapshotId \"b\""},
    {"v.json",
     "{\"CVR\": [\n{\"CVRSnapshot\": [{\"CVRContest\": [{\"ContestId\": \"k\", \"CVRContestSelection\": "
     "[{\"ContestSelectionId\": \"s\", \"SelectionPosition\": [{\"HasIndication\": \"yes\"}]}]}]}]}]}",
     "v.json line 2: a mark for selection \"s\" without a Rank"},
    {"v.json",
     "{\"Election\": [{\"Contest\": [{\"@id\": \"k\", \"ContestSelection\": [{\"@id\": \"s\"}]}]}],\n\"CVR\": [\n"
     "{\"CVRSnapshot\": [{\"CVRContest\": [{\"ContestId\": \"k\", \"CVRContestSelection\": "
     "[{\"ContestSelectionId\": \"t\", \"SelectionPosition\": [{\"IsAllocable\": \"yes\", \"Rank\": 1}]}]}]}]}]}",
     "v.json line 3: selection \"t\" is none of contest \"k\"'s"},
    {"v.json", "{\"CVR\": [{\"CVRSnapshot\": [{\"CVRContest\": [{\"CVRContestSelection\": [{\"SelectionPosition\": "
               "[{\"Rank\": 1.5}]}]}]}]}]}",
     "v.json line 1: a Rank that is not a whole number"},
};

TEST(BallotFiles, BadFilesNameTheFileRowAndColumn) {
  for (const BadFileCase& c : badFileCases) {
    SCOPED_TRACE(c.text);
    // This value stays if nothing is thrown; it matches no expected message, and it tells in the
    // failure what happened.
    std::string message = "accepted";
    try {
      // The seats are given so that a lack of them is never the reason for a refusal.
      convertText(c.file, c.text, seats(1));
    } catch (const InputError& e) {
      message = e.what();
    } catch (const UsageError& e) {
      // The prefix keeps a usage error from passing as an input error with the same words.
      message = std::string("command line: ") + e.what();
    }
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // Bytes from 0x80 up, as in UTF-8 names, are negative where char is signed; the test for c >=
    // 0 lets them pass. The case with the byte 0x7F checks that text quoted from the file is made
    // printable.
    EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) { return c >= 0 && (c < 0x20 || c == 0x7F); }))
        << "a control byte in: " << printableText(message);
  }
}

TEST(BallotFiles, AReportOfSeveralContestsNeedsTheContestChosen) {
  const std::string report = readFile(ballotFiles / "club-records.json");
  std::string message;
  try {
    // The 11 characters are the word with its two quotes. Once the second contest ranks as well,
    // nothing decides between the two. The change is made on a copy, because the unchanged report
    // is used again below.
    convertText("r.json", std::string(report).replace(report.find("\"plurality\""), 11, "\"rcv\""));
  } catch (const UsageError& e) {
    message = e.what();
  }
  // If nothing was thrown, the message is still empty and fails here.
  EXPECT_EQ(message, "r.json holds 2 contests: give one with --contest ID; those that rank: \"board\" (Board), \"chair\" (Chair)");
  SourceOptions options;
  options.contest = "chair";
  options.seatCount = 1;
  // The chair's plurality marks carry no rank.
  EXPECT_THROW(convertText("r.json", report, options), InputError);
  // An unknown contest is a usage error whose message lists the contests there are, ranked or not.
  options.contest = "mayor";
  try {
    convertText("r.json", report, options);
  } catch (const UsageError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "r.json holds no contest \"mayor\"; its contests: \"board\" (Board), \"chair\" (Chair)");
}

// Exit code 1 stands for input that cannot be read, 2 for a command line that needs another
// choice, as with a report of two contests.
TEST(BallotFiles, BadFilesEndTheProgramsWithOneLine) {
  TempDir dir;
  writeFile(dir.path / "bad.csv", "Ann,Bob\n1,2\n2,one\n");
  std::string report = readFile(ballotFiles / "club-records.json");
  // The change is made in the string itself, which is not needed afterwards.
  writeFile(dir.path / "two.json", report.replace(report.find("\"plurality\""), 11, "\"rcv\""));
  const struct {
    std::string command;
    int exitCode;
    const char* start;
  } runs[] = {
      {shellQuoted(PANELPICK_PATH) + " --seats 1 bad.csv", 1, "panelpick: bad.csv row 3, column 2 (\"Bob\")"},
      {shellQuoted(PANELRANK_PATH) + " bad.csv", 1, "panelrank: bad.csv row 3, column 2 (\"Bob\")"},
      {shellQuoted(PANELCONVERT_PATH) + " -s 1 bad.csv", 1, "panelconvert: bad.csv row 3, column 2 (\"Bob\")"},
      {shellQuoted(PANELPICK_PATH) + " two.json", 2, "panelpick: two.json holds 2 contests"},
      {shellQuoted(PANELPICK_PATH) + " --format csv two.json", 1, "panelpick: two.json row "},
      {shellQuoted(PANELPICK_PATH) + " ../no-such.csv", 1, "panelpick: cannot open the ballot file"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.command);
    const ProgramRun got = runCommand(run.command, dir.path, "", 60);
    EXPECT_EQ(got.exitCode, run.exitCode);
    EXPECT_TRUE(isOneLine(got.errors)) << got.errors;
    EXPECT_EQ(got.errors.rfind(run.start, 0), 0u) << got.errors;
    // A refused input must not leave a report behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.path / "output.txt"));
  }
}

// Records and faults of a split, as text, to compare two splitters.
std::string splitText(const std::string& text, char delimiter, bool portable) {
  // Puts each record on one line as its line number, a colon and its cells in brackets. The
  // brackets tell an empty cell from no cell: "[a][]" has two, "[a]" one. Records passed on before
  // a fault stay in the text, so two splitters must also agree on how far they got.
  CharStream stream(text);
  std::string out;
  const auto sink = [&](const CsvRecord& record) {
    out += std::to_string(record.line) + ":";
    for (size_t k = 0; k < record.cellCount; ++k) out += "[" + record.cells[k] + "]";
    out += "\n";
  };
  const std::optional<CsvFault> fault =
      portable ? splitCsvPortable(stream, delimiter, sink) : splitCsv(stream, delimiter, sink);
  if (fault) out += "fault " + std::to_string(fault->line) + "," + std::to_string(fault->column) + " " + fault->what;
  return out;
}

TEST(CsvRecords, QuotingLineEndsAndLineNumbers) {
  EXPECT_EQ(splitText("a,\"b,\"\"c\"\"\"\r\n\r\n\"x\ny\",\n,z", ',', false),
            "1:[a][b,\"c\"]\n3:[x\ny][]\n5:[][z]\n");
  // A lone carriage return ends a line just as a line feed does.
  EXPECT_EQ(splitText("a;b\rc;\"\"\n", ';', false), "1:[a][b]\n2:[c][]\n");
  // Blanks around a cell belong to it and are kept.
  EXPECT_EQ(splitText("a\tb \t c\n", '\t', false), "1:[a][b ][ c]\n");
}

// The page's splitter must split every text as the library does: seeded
// random texts over the characters that matter.
TEST(CsvRecords, ThePortableSplitterAgreesWithTheLibrary) {
  std::mt19937 random(20);
  // An array of single characters has no closing zero, so its size is exactly the 8 characters to
  // draw from. Two of them, the letter and the blank, are plain text; the rest separate cells,
  // quote them or end lines.
  const char alphabet[] = {'a', ',', ';', '"', '\n', '\r', ' ', '\t'};
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 23, so empty texts occur too. Such short texts hit odd mixes of quotes
    // and line ends often, and a difference stays easy to read.
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    for (const char delimiter : {',', ';', '\t'}) {
      // Stops at the first difference, since one fault could otherwise be reported for many of the
      // 60000 comparisons.
      ASSERT_EQ(splitText(text, delimiter, true), splitText(text, delimiter, false))
          << "text \"" << printableText(text) << "\", delimiter " << static_cast<int>(delimiter);
    }
  }
}

}  // namespace
