// The data file reader: entries, both ballot formats, and every file it
// refuses with a message naming the place.
#include "input/data_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/input_error.h"
#include "platform/file_contents.h"

namespace {

constexpr uint32_t u = unranked;

// Needs an election with at least one ballot type. Types stand in order of appearance, so this is
// the row of the first ballot.
std::vector<uint32_t> firstRow(const Election& e) {
  return std::vector<uint32_t>(e.ballotType(0), e.ballotType(0) + e.candidateCount);
}

// The ballot types' rows one after another.
std::vector<uint32_t> typeRows(const Election& e) { return e.ballotTypes; }

// Promises exactly one ballot, so the line appended to it must hold one whole ballot.
std::string header(uint32_t candidates, uint32_t format) {
  return "C " + std::to_string(candidates) + " N 1 M 1 F " + std::to_string(format) + "\nB\n";
}

struct BallotCase {
  uint32_t candidates, format;
  const char* line;
  std::vector<uint32_t> row;
};

// Takes candidates by their numbers in the file, which count from 1, and leaves the others
// unranked. Thirty candidates are more than the alphabet has letters, so such ballots name them by
// number.
std::vector<uint32_t> thirtyWith(std::initializer_list<std::pair<uint32_t, uint32_t>> ranks) {
  std::vector<uint32_t> row(30, u);
  for (auto [candidate, rank] : ranks) row[candidate - 1] = rank;
  return row;
}

// In format 2 the rank is the place in the list, and a repeated name pulls everyone since its
// first place up to that rank. "ABCBD" gives A 1 and B 2; the second B, in place 4, lifts C from 3
// to 2; D keeps place 5. Characters that name nobody take no place: in "a b C" candidate C still
// gets rank 1, as candidate 4 does in "0 4". In format 1, -1 means unranked, while -2 wraps to
// 0xFFFFFFFE and remains a rank.
TEST(DataFile, BallotLinesGiveTheirRows) {
  const BallotCase cases[] = {
      {5, 2, "3 ACB\n", {1, 3, 2, u, u}},
      {5, 2, "3 A, C, B\n", {1, 3, 2, u, u}},
      {5, 2, "77 A C B\n", {1, 3, 2, u, u}},
      {5, 2, "1 ABCBD\n", {1, 2, 2, 5, u}},
      {5, 2, "1 ABB\n", {1, 2, u, u, u}},
      {5, 2, "5\n", {u, u, u, u, u}},
      {5, 2, "3 a b C\r\n", {u, u, 1, u, u}},
      {5, 2, "3 ACB", {1, 3, 2, u, u}},  // no line break at the end of the file
      {30, 2, "3 12 5 12 7\n", thirtyWith({{12, 1}, {5, 1}, {7, 4}})},
      {30, 2, "3 12  5\n", thirtyWith({{12, 1}, {5, 2}})},
      {30, 2, "3 0 4\n", thirtyWith({{4, 1}})},
      {30, 2, "3 1\t2 30\r\n", thirtyWith({{12, 1}, {30, 2}})},  // a tab neither ends nor resets a number
      {30, 2, "3 29 AB 30", thirtyWith({{29, 1}, {30, 2}})},     // letters name nobody from 27 candidates on
      {3, 1, "9 2 2 -1\n", {2, 2, u}},
      {3, 1, "9 2\n2\n\n-1\n", {2, 2, u}},
      {3, 1, "9 7 -2 0", {7, 0xFFFFFFFEu, 0}},
  };
  for (const BallotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.candidates << " candidates: " << c.line);
    const Election e = electionFromText(header(c.candidates, c.format) + c.line);
    EXPECT_EQ(firstRow(e), c.row);
  }
}

TEST(DataFile, KeyLettersActWhereverTheScanMeetsThem) {
  // "N 2 Ballots" starts the ballots at the B of the word; the E line is skipped whole.
  const Election e = electionFromText(
      "E C 9 N 9 B this line is free text\n"
      "c 7 is no key\n"
      "C\n\n 3 M2 F 2 N 2 Ballots follow\n"
      "1 ABC\n"
      "1 CBA\n");
  // These values also show that a number may stand some line breaks after its key, as the 3 does
  // after "C", or directly behind it, as in "M2".
  EXPECT_EQ(e.candidateCount, 3u);
  EXPECT_EQ(e.ballotCount, 2u);
  EXPECT_EQ(e.seatCount, 2u);
  EXPECT_EQ(typeRows(e), (std::vector<uint32_t>{1, 2, 3, 3, 2, 1}));
}

// A key followed by something other than a number changes nothing: "C x" leaves 3 candidates and
// "M F" leaves 2 seats, and the F is still read as a key of its own.
TEST(DataFile, EntryWithoutNumberKeepsItsValue) {
  const Election e = electionFromText("C 3 C x N 1 M 2 M F 2\nB\n1 A\n");
  EXPECT_EQ(e.candidateCount, 3u);
  EXPECT_EQ(e.seatCount, 2u);
}

// The second section is read in the format set between the two sections, with C and N still in
// force. Its single line holds two format 1 ballots: 1 and the ranks 3 2 1, then 1 and the ranks 1
// 2 3. The first section's ballots leave no weight behind.
TEST(DataFile, AfterTheBallotsMSetsSeatsAndASecondSectionReplacesTheFirst) {
  const Election e = electionFromText(
      "C 3 N 2 M 1 F 2\nB\n1 AB\n1 BA\nM 2\n"
      "F 1\nB again\n1 3 2 1 1 1 2 3\n");
  EXPECT_EQ(e.seatCount, 2u);
  EXPECT_EQ(typeRows(e), (std::vector<uint32_t>{3, 2, 1, 1, 2, 3}));
  EXPECT_EQ(e.ballotTypeWeights, (std::vector<uint32_t>{1, 1}));
}

// New values of C and N are accepted here because another section follows that uses them; without
// one they are refused. The last ballot, "BAB", gives B 1 and A 2, and the repeated B lifts A to
// 1, hence the tied row {1, 1}.
TEST(DataFile, CAndNAfterTheBallotsHoldForALaterSection) {
  const Election e = electionFromText("C 3 N 2 F 2 M 1 B\n1 A\n1 B\nN 3 C 2 B\n1 A\n1 B\n1 BAB\n");
  EXPECT_EQ(e.candidateCount, 2u);
  EXPECT_EQ(e.ballotCount, 3u);
  EXPECT_EQ(typeRows(e), (std::vector<uint32_t>{1, u, u, 1, 1, 1}));
}

TEST(DataFile, EntryLinesAndFileNameAreKeptForMessages) {
  const Election e = electionFromText("E title\nC 3\nN 1 F 2\n\nM 1\nB\n1 A\n");
  EXPECT_EQ(e.fileName, "data");
  EXPECT_EQ(e.candidateLine, 2u);
  EXPECT_EQ(e.seatLine, 5u);
  EXPECT_EQ(electionFromText("C 3 N 1 F 2 B\n1 A\n").seatLine, 0u);
}

// A line holding only blanks or a carriage return counts as blank too. None of them uses up one of
// the two ballots that N promises.
TEST(DataFile, BlankLinesBeforeAFormat2BallotAreSkipped) {
  const Election e = electionFromText("C 3 N 2 F 2\nB\n\n\n1 AB\n\r\n  \n1 C\n");
  EXPECT_EQ(typeRows(e), (std::vector<uint32_t>{1, 2, u, u, u, 1}));
}

// With 27 candidates the names are numbers, so reading past the line break would take the next
// ballot's digits for names. The second ballot ranks candidate 2 first and candidate 1 second.
TEST(DataFile, ABallotThatNamesNobodyEndsAtItsOwnLineBreak) {
  const Election e = electionFromText("C 27 N 2 F 2\nB\n1\n1 2 1\n");
  ASSERT_EQ(e.ballotTypeCount, 2u);
  EXPECT_EQ(e.ballotType(0)[0], u);
  EXPECT_EQ(e.ballotType(1)[1], 1u);
  EXPECT_EQ(e.ballotType(1)[0], 2u);
}

TEST(DataFile, CrLfReadsLikeLf) {
  const std::string lf = "C 4\nN 3\nM 2\nF 2\nE title\nB\n1 AB\n1 DCAC\n1\n";
  std::string crlf;
  for (char c : lf) {
    // Puts a carriage return before each line feed and leaves all other bytes alone, so that both
    // texts hold the same ballots.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const Election a = electionFromText(lf), b = electionFromText(crlf);
  EXPECT_EQ(a.ballotTypes, b.ballotTypes);
  EXPECT_EQ(a.ballotTypeWeights, b.ballotTypeWeights);
  EXPECT_EQ(a.seatCount, b.seatCount);
}

struct BadFile {
  const char* what;
  std::string text;
  const char* message;  // the whole message
};

// Lines after the last ballot that start with a number, as a ballot line
// does, are ballots that "N" leaves out.
TEST(DataFile, LinesAfterTheBallotsThatLookLikeBallotsAreNoted) {
  struct ExtraCase {
    const char* what;
    const char* text;
    uint64_t count, firstLine;
  };
  const ExtraCase cases[] = {
      {"none", "C 3 N 2 F 1\nB\n1 1 2 3\n1 2 1 3\n", 0, 0},
      {"format 1", "C 3 N 2 F 1\nB\n1 1 2 3\n1 2 1 3\n1 3 2 1\n  1 1 2 3\n", 2, 5},
      {"format 2", "C 3 N 1 F 2\nB\n1 AC\n1 CA\r\n\n1 A\n", 2, 4},
      {"entries and free text after the ballots", "C 3 N 1 F 1\nB\n1 1 2 3\nM 2\nE 12 voters\n12 x\n", 1, 6},
      {"a later section counts alone", "C 3 N 1 F 1\nB\n1 1 2 3\n1 1 2 3\nB\n1 2 1 3\n", 0, 0},
  };
  for (const ExtraCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Election election = electionFromText(c.text);
    EXPECT_EQ(election.notices.extraBallots.count, c.count);
    EXPECT_EQ(election.notices.extraBallots.firstLine, c.firstLine);
  }
}

TEST(DataFile, RefusesWhatItCannotCount) {
  const BadFile cases[] = {
      {"empty", "", "data line 1: the file has no \"C\" entry giving the number of candidates"},
      {"no ballots", "C 3 N 2 M 1 F 2\n", "data line 1: the file has no ballot section (a \"B\" line followed by the ballots)"},
      {"no candidates", "C 0 N 2 F 2\nB\n1 A\n", "data line 2: the ballots start before a \"C\" entry gives at least one candidate"},
      {"no ballots promised", "C 2 F 2\nB\n1 A\n", "data line 2: the ballots start before an \"N\" entry gives at least one ballot"},
      {"no format", "C 2 N 1\nB\n1 A\n", "data line 2: the ballots start before an \"F\" entry gives their format (1 or 2)"},
      {"unknown format", "C 2 N 1 F 3\nB\n1 A\n", "data line 2: unknown ballot format \"F 3\" (1 or 2)"},
      {"negative count", "C -2 N 1 F 2\nB\n1 A\n", "data line 1: \"C\" must not be negative, not -2"},
      {"negative seats", "C 2 N 1 M -1 F 2\nB\n1 A\n", "data line 1: \"M\" must not be negative, not -1"},
      {"count beyond 32 bits", "C 2 N 99999999999 F 2\nB\n1 A\n", "data line 1: \"N\" value out of range"},
      {"more ballots than the file holds", "C 2 N 2000000000 F 2\nB\n1 A\n",
       "data line 2: \"N 2000000000\" promises more ballots than the file can hold"},
      {"too few ballots, format 2", "C 2 N 3 F 2\nB\n1 A\n1 B\n", "data line 4: the file ends after 2 of the 3 ballots that \"N\" promises"},
      {"too few ballots, format 1", "C 2 N 2 F 1\nB\n1 1 2\n", "data line 3: the file ends after 1 of the 2 ballots that \"N\" promises"},
      {"format 1 ends inside a ballot", "C 3 N 1 F 1\nB\n1 1 2", "data line 3: ballot 1 lacks the rank number of candidate 3: found the end of the file"},
      {"format 1 integer missing", "C 3 N 2 F 1\nB\n1 1 2 3\n1 1 x 3\n", "data line 4: ballot 2 lacks the rank number of candidate 2: found 'x'"},
      {"format 1 rank out of range", "C 2 N 1 F 1\nB\n1 1 4294967295\n", "data line 3: ballot 1 gives candidate 2 a rank number out of range"},
      {"letter beyond the candidates", "C 3 N 2 F 2\nB\n1 AB\n1 AD\n", "data line 4: ballot 2 names candidate D, but \"C\" is 3"},
      {"number beyond the candidates", "C 27 N 1 F 2\nB\n1 3 28 1\n", "data line 3: ballot 1 names a candidate above 27, the number of candidates"},
      {"huge number", "C 27 N 1 F 2\nB\n1 99999999999999999999999\n", "data line 3: ballot 1 names a candidate above 27, the number of candidates"},
      {"ballot without its number", "C 3 N 1 F 2\nB\nAB\n", "data line 3: ballot 1 does not start with a number: found 'A'"},
      {"C after the ballots", "C 2 N 1 F 2\nB\n1 AB\nC 3\n", "data line 4: \"C 3\" after the ballot section, which was read with C 2"},
      {"N after the ballots", "C 2 N 1 F 2\nB\n1 AB\nN 2\n", "data line 4: \"N 2\" after the ballot section, which was read with N 1"},
      {"C and N after the last section", "C 2 N 1 F 2\nB\n1 AB\nN 1 B\n1 A\nN 3\nC 4\n",
       "data line 6: \"N 3\" after the ballot section, which was read with N 1"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      electionFromText(c.text);
      // Reached only when the reader accepts the text. An exception of another type is not caught
      // here and fails the test, so a refusal has to be an InputError.
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DataFile, RefusesBallotTypesThatCannotFit) {
  ReaderLimits limits;
  // This is 1 MiB. A single row of 2000000 ranks at 4 bytes each takes 8000000 bytes, so not even
  // one type fits.
  limits.maxTypeBytes = 1 << 20;
  try {
    electionFromText("C 2000000 N 1 F 2\nB\n1\n", limits);
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "data line 2: one ballot of 2000000 candidates needs more memory than the 1 MiB available");
  }
  // The sum is 3 * (24 + 48) = 216 bytes. Ballots that repeat A or B join types already stored and
  // need no further room, so five ballots fit. In the second text "AB" is a fourth type and goes
  // over the limit.
  limits.maxTypeBytes = 3 * (3 * 2 * 4 + 48);  // room for three types of three candidates
  EXPECT_NO_THROW(electionFromText("C 3 N 5 F 2\nB\n1 A\n1 B\n1 C\n1 A\n1 B\n", limits));
  EXPECT_THROW(electionFromText("C 3 N 5 F 2\nB\n1 A\n1 B\n1 C\n1 AB\n1 B\n", limits), InputError);
}

// The two paths fail for different reasons: the first does not exist, while a directory exists and
// can even be opened for reading on Linux, so it gets a message of its own.
TEST(DataFile, FileThatCannotBeOpenedOrIsADirectory) {
  Election e;
  EXPECT_THROW(readElectionFile("/nonexistent/votes.txt", e), InputError);
  try {
    readElectionFile("/tmp", e);
    FAIL() << "accepted";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "cannot read the data file /tmp: it is a directory");
  }
}

// A file that another process truncates, extends or rewrites while it is
// read is refused, never counted as a mixture, however it is read.
struct ScratchFile {
  // The process number keeps test programs running side by side apart. Within one process every
  // ScratchFile has this same path, so a newer one overwrites the file of an older one, whose
  // contents must no longer be needed by then.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("panel-changing-" + std::to_string(getpid()) + ".txt");
  // The stream is a temporary that closes at the end of the statement, so the bytes can be read
  // back once the constructor is done. Binary mode keeps line breaks as given.
  explicit ScratchFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Removing a path that is already gone is no error, which matters when several objects share the
  // path.
  ~ScratchFile() { std::filesystem::remove(path); }
};

std::string largeElection() {
  std::string text = "C 3 N 200000 M 1 F 2\nB\n";
  // Each ballot takes 5 bytes, so the text is a little over 1000000 bytes long. Even ballots are
  // "CA" and odd ones "AB".
  for (int b = 0; b < 200000; ++b) text += b % 2 ? "1 AB\n" : "1 CA\n";
  return text;
}

TEST(DataFile, AFileThatChangesWhileItIsReadIsRefused) {
  const std::string text = largeElection();
  ScratchFile file(text);
  const int descriptor = open(file.path.c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  // The state is taken before any reading, as a reader would do it; each later read is judged
  // against it.
  const std::optional<FileState> opened = fileState(descriptor);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(readFileContents(descriptor, *opened));
  EXPECT_FALSE(readFileContents(descriptor, *opened)->changed);
  EXPECT_EQ(readFileContents(descriptor, *opened)->view(), text);
  // The file itself stays as it is. Altering the remembered size instead gives the same mismatch
  // as a real change would, without any timing.
  FileState longer = *opened, shorter = *opened;
  ++longer.size;   // truncated by a byte since it was opened
  --shorter.size;  // grown by a byte
  EXPECT_TRUE(readFileContents(descriptor, longer)->changed);
  EXPECT_TRUE(readFileContents(descriptor, shorter)->changed);
  close(descriptor);

  // Read in pieces on threads, a piece ending inside the text.
  std::string large;
  while (large.size() < (5u << 20)) large += text;
  // Six copies of the text are needed to pass 5 MiB, about 6000000 bytes. This file takes over the
  // path of the first one, whose descriptor is closed by now. Only its bytes are compared, so it
  // need not be a valid election.
  ScratchFile largeFile(large);
  const int largeDescriptor = open(largeFile.path.c_str(), O_RDONLY);
  ASSERT_GE(largeDescriptor, 0);
  const std::optional<FileState> largeOpened = fileState(largeDescriptor);
  ASSERT_TRUE(largeOpened);
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const std::optional<FileContents> read = readFileContents(largeDescriptor, *largeOpened, threads);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->changed);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(read->view() == large);
    // The mirror image of the single-threaded check: one byte less in the remembered state stands
    // for a file that grew, one byte more for a file that was cut.
    FileState grown = *largeOpened, truncated = *largeOpened;
    --grown.size;
    ++truncated.size;
    EXPECT_TRUE(readFileContents(largeDescriptor, grown, threads)->changed);
    EXPECT_TRUE(readFileContents(largeDescriptor, truncated, threads)->changed);
  }
  close(largeDescriptor);

  // Read as it goes, or in chunks of its ranges on threads while the
  // observer reads it beside them: the file is emptied as its first bytes arrive.
  const std::string small = "C 3 N 3 M 1 F 2\nB\n1 AB\n1 B\n1 CA\n";
  ReaderLimits inRanges;
  inRanges.threads = 4;
  inRanges.chunkBytes = 4096;
  // A threshold of one byte sends even the small text, far shorter than one chunk, through the
  // reading in ranges. The large text spreads over some 245 chunks of 4096 bytes.
  inRanges.chunkedFileBytes = 1;
  for (const ReaderLimits& limits : {ReaderLimits{}, inRanges}) {
    for (const std::string& what : {small, text}) {
      SCOPED_TRACE(std::to_string(what.size()) + " bytes on " + std::to_string(limits.threads) + " threads");
      ScratchFile changing(what);
      Election e;
      bool emptied = false;
      auto empty = [&](std::string_view) {
        // The observer can be called many times, but exchange returns the old value, so the file
        // is emptied on the first call alone.
        if (!std::exchange(emptied, true)) std::filesystem::resize_file(changing.path, 0);
      };
      try {
        readElectionFile(changing.path.string(), e, limits, empty);
        // Getting here means that a file emptied during the read was counted as if nothing had
        // happened.
        FAIL() << "counted";
      } catch (const InputError& error) {
        // The message names the path and no line, because the fault lies with the file as a whole.
        EXPECT_EQ(error.what(), changing.path.string() + ": the data file changed while it was read");
      }
    }
  }
}

// In chunks of its ranges, the file reads as it does as it comes, and the
// observer sees every byte of it in order.
TEST(DataFile, AFileReadInRangesOnThreadsReadsAsItComes) {
  // The mix gives each notice compared below something to count: a leading number other than 1, a
  // stray "x", and ballots that name nobody. Blank lines also shift the line numbers. The tests
  // are tried in order, so ballot 77, a multiple of both 7 and 11, becomes "2 BA".
  std::string text = "C 4 N 60000 M 2 F 2\nB\n";
  for (int b = 0; b < 60000; ++b) {
    text += b % 7 == 0 ? "2 BA\n" : b % 11 == 0 ? "1 CxD\n\n" : b % 13 == 0 ? "1\n" : b % 2 ? "1 AB\n" : "1 DCA\n";
  }
  text += "E after the ballots\nM 1\n";
  ScratchFile file(text);
  // Reading the same text from memory gives the figures that every thread count must reproduce.
  const Election expected = electionFromText(text);
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    ReaderLimits limits;
    limits.threads = threads;
    // Chunks this small put many chunk edges inside the text, and with ballots of differing length
    // they fall at varying places within a ballot.
    limits.chunkBytes = 4096;
    limits.chunkedFileBytes = 1;
    std::string seen;
    Election e;
    // The pieces are joined as they arrive, so a piece that is missing, doubled or out of order
    // makes the texts differ.
    readElectionFile(file.path.string(), e, limits, [&](std::string_view bytes) { seen += bytes; });
    EXPECT_TRUE(seen == text);
    EXPECT_EQ(e.ballotTypes, expected.ballotTypes);
    EXPECT_EQ(e.ballotTypeWeights, expected.ballotTypeWeights);
    // The M entry after the ballots overrides the 2 at the start, so the tail of the file has to
    // be read after the last range as well.
    EXPECT_EQ(e.seatCount, 1u);
    // Asserted rather than expected, because the next line reads the first element. The line
    // number of that entry is right only if the line breaks of all earlier chunks were added up.
    ASSERT_EQ(e.freeText.size(), 1u);
    EXPECT_EQ(e.freeText[0].line, expected.freeText[0].line);
    // The loop runs over pointers to members, so the same two comparisons serve each kind of
    // notice. The first line must be the earliest in the file, not that of the thread that
    // finished first.
    for (auto notice : {&DataNotices::leadingNumbers, &DataNotices::strayCharacters, &DataNotices::emptyBallots}) {
      EXPECT_EQ((e.notices.*notice).count, (expected.notices.*notice).count);
      EXPECT_EQ((e.notices.*notice).firstLine, (expected.notices.*notice).firstLine);
    }
  }
}

}  // namespace
