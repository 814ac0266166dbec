// The data file the converter writes, read back by the programs' own
// reader: the same ballot types and weights as the source describes, and
// names that stay inside their "E" lines.
#include "sources/data_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "conversion_fixtures.h"
#include "input/ballot_types.h"
#include "input/candidate_labels.h"
#include "program_runner.h"

namespace {

// Writes elections out as data file text and checks that text directly or after reading it back.
// The sources are BLT or PrefLib texts, or elections filled in by hand where a text would be in
// the way. The reader gathers equal ballots into weighted types, so rows are compared by the order
// they express, not by their rank numbers. Other checks watch the "E" lines, which carry free
// text: a name or a list of withdrawn candidates must not pass for another line.
TEST(DataFileWriter, WritesHeaderNamesAndOneBallotPerVoter) {
  // Cat is withdrawn, so the columns are Ann, Bob and Dan. The first ballot ties Ann and Bob at
  // rank 1 with weight 2; the second had Cat first and a skipped rank, which leaves Ann at rank 3.
  const SourceElection source =
      bltFromText("4 2\n-3\n2 2=1 3 0\n1 3 - 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Dan\" \"Board\"\n");
  // Comparing the whole text also fixes the order of the lines: title, names, withdrawn
  // candidates, then "B" and the ballots. The ballot of weight 2 is written twice, and unranked
  // becomes -1.
  EXPECT_EQ(dataFileText(source, 2),
            "C 3\nN 3\nM 2\nF 1\n"
            "E Board\nE A Ann\nE B Bob\nE C Dan\nE withdrawn: Cat\n"
            "B\n"
            "1 1 1 -1\n1 1 1 -1\n"
            "1 3 -1 -1\n");
}

// A reader takes an "E" line for a candidate's name line when its text
// starts with that candidate's label and a blank, "=" or ":".
std::vector<std::string> nameLineLabels(const std::string& text, uint32_t candidates) {
  std::vector<std::string> labels;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // The ballots start here, and no "E" line is looked for beyond this point.
    if (line == "B") break;
    if (line.rfind("E ", 0) != 0) continue;
    // Tries every label on every line, so a line wrongly taken for a name line adds an extra entry
    // to the result.
    for (uint32_t c = 0; c < candidates; ++c) {
      const std::string label = candidateLabel(candidates, c, LabelForm::bare);
      // The label starts at position 2, after "E ". The length is tested first so that a character
      // after the label exists to be looked at. That character keeps label 1 from matching a line
      // for 10.
      if (line.size() > label.size() + 2 && line.compare(2, label.size(), label) == 0 &&
          std::string_view(" =:").find(line[label.size() + 2]) != std::string_view::npos) {
        labels.push_back(label);
      }
    }
  }
  return labels;
}

struct WithdrawnLine {
  const char* what;
  uint32_t candidates;        // in the BLT file, named n1, n2, ...
  const char* withdrawnList;  // the BLT file's line of them
  const char* line;           // the "E" line that records them
};

// The labels found must be exactly those of the candidates who stand, in order. A lost name line
// and a withdrawn line that reads as a name line both break that.
TEST(DataFileWriter, WithdrawnCandidatesGetALineThatIsNoNameLine) {
  const WithdrawnLine cases[] = {
      {"one", 4, "-4", "E withdrawn: n4"},
      {"several, in the file's order", 5, "-4 -2 -1", "E withdrawn: n1, n2, n4"},
      {"numbers for labels", 29, "-3 -29", "E withdrawn: n3, n29"},
  };
  for (const WithdrawnLine& c : cases) {
    SCOPED_TRACE(c.what);
    // The only ballot ranks candidate 2, who is withdrawn in the second case; the ballot then goes
    // out blank.
    std::string blt = std::to_string(c.candidates) + " 1\n" + c.withdrawnList + "\n1 2 0\n0\n";
    for (uint32_t n = 1; n <= c.candidates; ++n) blt += "\"n" + std::to_string(n) + "\"\n";
    const SourceElection source = bltFromText(blt + "\"Title\"\n");
    const std::string text = dataFileText(source, 1);
    EXPECT_NE(text.find("F 1\nE Title\nE "), std::string::npos) << text;
    // Wants the line directly before "B", after all the name lines.
    EXPECT_NE(text.find("\n" + std::string(c.line) + "\nB\n"), std::string::npos) << text;
    std::vector<std::string> labels;
    // The labels follow from the number who stand, not from the file's: 29 less 2 withdrawn is 27,
    // which gives numbers.
    for (uint32_t k = 0; k < source.candidateCount; ++k) {
      labels.push_back(candidateLabel(source.candidateCount, k, LabelForm::bare));
    }
    EXPECT_EQ(nameLineLabels(text, source.candidateCount), labels) << text;
    EXPECT_EQ(electionFromText(text).candidateCount, source.candidateCount);
  }
}

TEST(DataFileWriter, LabelsAreNumbersFromTwentySevenCandidates) {
  SourceElection source;
  source.candidateCount = 27;
  for (uint32_t c = 1; c <= 27; ++c) source.candidateNames.push_back("n" + std::to_string(c));
  // Nothing was ranked before this call, so it closes a blank ballot of weight 1.
  endBallotLine(source, 1);
  const std::string text = dataFileText(source, 1);
  EXPECT_NE(text.find("\nE 1 n1\nE 2 n2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nE 27 n27\nB\n"), std::string::npos) << text;
  EXPECT_EQ(electionFromText(text).candidateCount, 27u);
}

TEST(DataFileWriter, SingleLineTextBlanksEveryLineBreak) {
  // Each breaking character becomes one blank, so "\r\n" gives two. The case with a zero byte
  // passes its length of 11, as the string would otherwise end at that byte. The line and
  // paragraph separators are replaced as whole three-byte characters, while the dash in the last
  // case, which shares their first two bytes, stays.
  const std::pair<std::string, std::string> cases[] = {
      {"plain Name", "plain Name"},
      {"two\nlines", "two lines"},
      {"cr\rlf\r\n", "cr lf  "},
      {std::string("nul\0tab\tff\f", 11), "nul tab ff "},
      {"next\xC2\x85line", "next line"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line para "},
      {"Ren\xC3\xA9 \xE2\x80\x94 \"C\" N M F E B", "Ren\xC3\xA9 \xE2\x80\x94 \"C\" N M F E B"},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(singleLineText(text), line);
  }
}

// Key letters, line breaks and carriage returns in every name and the
// title change nothing the reader sees.
TEST(DataFileWriter, NothingInANameLeaksOutOfItsLine) {
  // Its pieces look like header lines, the start of the ballots and a ballot, set off by each kind
  // of line ending.
  const std::string hostile = "x\nC 9\rN 1\r\nM 5 F 2\nB\n1 ABC\n";
  SourceElection source;
  source.title = hostile;
  source.candidateCount = 2;
  source.candidateNames = {hostile, "E\nB\n"};
  source.withdrawnNames = {"E\n", hostile};
  // Candidates are counted from 0 here, so this ranks the second one first and gives the row {u,
  // 1}.
  source.rankedCandidates = {1};
  source.candidateRanks = {1};
  endBallotLine(source, 2);
  const std::string text = dataFileText(source, 1);
  const Election e = electionFromText(text);
  EXPECT_EQ(e.candidateCount, 2u);
  EXPECT_EQ(e.ballotCount, 2u);
  EXPECT_EQ(e.seatCount, 1u);
  EXPECT_EQ(e.ballotTypes, (std::vector<uint32_t>{u, 1}));
  EXPECT_EQ(e.ballotTypeWeights, (std::vector<uint32_t>{2}));
  // Four header lines, four "E" lines for the title, two names and the withdrawn, the "B", and two
  // ballots. A break that escaped from a name would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 4 + 1 + 2) << text;
  // Checked separately, because a lone carriage return does not change the count above.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Two rows are one ballot type when they order every pair alike.
std::vector<uint32_t> denseRanks(const uint32_t* row, uint32_t candidates) {
  std::vector<uint32_t> dense(candidates);
  for (uint32_t i = 0; i < candidates; ++i) {
    // Counts the different ranks smaller than this one; the search lets only the first holder of a
    // rank count. Both {3, u, 1} and {2, u, 1} become {1, 2, 0}, as u is larger than any rank. In
    // {2, 1, 1} the second 1 is passed over, giving {1, 0, 0}.
    for (uint32_t j = 0; j < candidates; ++j) dense[i] += row[j] < row[i] && std::find(row, row + j, row[j]) == row + j;
  }
  return dense;
}

struct RoundTrip {
  const char* what;
  std::string source;
  bool blt;
  std::vector<std::vector<uint32_t>> types;  // in order of first appearance
  std::vector<uint32_t> weights;
};

TEST(DataFileWriter, RoundTripGivesTheSourcesBallotTypes) {
  // In the first case "1 1 2 3 0" and "2 1 2 0" order the candidates alike, since being unranked
  // equals being last, and merge to weight 3. In the second, dropping A makes {2, 3, 4} and {1, 2,
  // 3} one type, and the ballot for A alone stays as a blank type of weight 2.
  const RoundTrip cases[] = {
      {"BLT: ranking the last candidate equals leaving it out",
       "3 1\n1 1 2 3 0\n2 1 2 0\n1 2=3 0\n(b4) 1 (3 2) 1 0\n4 3 - 1 0\n0\n\"A\" \"B\" \"C\" \"T\"\n",
       true,
       {{1, 2, 3}, {2, 1, 1}, {2, u, 1}},
       {3, 2, 4}},
      {"BLT: withdrawn candidates leave every ballot",
       "4 2\n-1\n2 1 2 3 4 0\n1 2 3 4 0\n3 4 0\n2 1 0\n0\n\"A\" \"B\" \"C\" \"D\" \"T\"\n",
       true,
       {{2, 3, 4}, {u, u, 1}, {u, u, u}},
       {3, 3, 2}},
      {"PrefLib: ties and incomplete orders",
       "# NUMBER ALTERNATIVES: 3\n# ALTERNATIVE NAME 1: A\n# ALTERNATIVE NAME 2: B\n# ALTERNATIVE NAME 3: C\n"
       "5: 1,{2,3}\n2: 1\n3: 3,2,1\n1: 3,2\n",
       false,
       {{1, 2, 2}, {3, 2, 1}},
       {7, 4}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceElection source = c.blt ? bltFromText(c.source) : preflibFromText(c.source);
    Election e = electionFromText(dataFileText(source, 1));
    EXPECT_EQ(e.ballotCount, source.voterCount);
    // Must stop the test on a mismatch, because the loop below indexes the expected types by the
    // count that was read.
    ASSERT_EQ(e.ballotTypeCount, c.types.size());
    for (uint32_t k = 0; k < e.ballotTypeCount; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(denseRanks(e.ballotType(k), e.candidateCount), denseRanks(c.types[k].data(), e.candidateCount));
    }
    // Cut to the number of types, so entries past the last type would not be compared.
    EXPECT_EQ(std::vector<uint32_t>(e.ballotTypeWeights.begin(), e.ballotTypeWeights.begin() + e.ballotTypeCount),
              c.weights);
  }
}

// A seat number of 0 also selects the format: such a source is read as BLT and brings its own
// seats, while the others are read as PrefLib and take the seats given here.
struct RealSource {
  const char* file;
  uint32_t seats;  // the converted election beside it carries these
  const char* converted;
};

// The published elections in their own formats convert to the same ballot
// types, in the same order and with the same weights, as the data files
// made of them by other means.
TEST(DataFileWriter, RealSourcesConvertLikeTheirDataFiles) {
  const std::filesystem::path folder = std::filesystem::path(SOURCE_DIR) / "tests" / "data" / "elections";
  const RealSource sources[] = {
      {"aspen-2009-council.toi", 2, "aspen-2009-council.txt"},
      {"glasgow-2007-anderston.soi", 4, "glasgow-2007-anderston.txt"},
      {"ers-77.soi", 3, "ers-77.txt"},
      {"jmt-2002-trustees.blt", 0, "jmt-2002-trustees.txt"},
  };
  for (const RealSource& r : sources) {
    SCOPED_TRACE(r.file);
    const std::string path = (folder / "sources" / r.file).string();
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "missing " << path;
    const std::string text = readFile(path);
    CharStream stream(text);
    // The PrefLib reader gets the extension without its dot, such as "toi", as the type taken from
    // the name.
    const SourceElection source =
        r.seats == 0 ? readBlt(stream, path, text.size())
                     : readPreflib(stream, path, std::filesystem::path(path).extension().string().substr(1));
    Election converted = electionFromText(dataFileText(source, r.seats != 0 ? r.seats : source.seatCount));
    Election expected;
    readElectionFile((folder / r.converted).string(), expected);
    EXPECT_EQ(converted.candidateCount, expected.candidateCount);
    EXPECT_EQ(converted.seatCount, expected.seatCount);
    EXPECT_EQ(converted.ballotCount, expected.ballotCount);
    // Stops here if the counts differ, since the loop reads both elections up to one count.
    ASSERT_EQ(converted.ballotTypeCount, expected.ballotTypeCount);
    EXPECT_EQ(converted.ballotTypeWeights, expected.ballotTypeWeights);
    // Counts the types that differ, so a broken conversion reports one number instead of a failure
    // for each type. Types are compared by position, which makes their order part of the check.
    uint32_t differing = 0;
    for (uint32_t k = 0; k < converted.ballotTypeCount; ++k) {
      differing += denseRanks(converted.ballotType(k), converted.candidateCount) !=
                   denseRanks(expected.ballotType(k), expected.candidateCount);
    }
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
