// The BLT reader: every notation a ballot can use, and every file it refuses.
#include "sources/blt_reader.h"

#include <gtest/gtest.h>

#include "conversion_fixtures.h"

namespace {

// Feeds small BLT texts to the reader and compares the election it builds, or the message it
// refuses with, against expected values. A text is mostly a ballot section joined to a block of
// names; the constant here serves as that block for four candidates and ends with the title
// "Four". Ballots are compared after being spread into full rows, one column for each candidate
// who stands, with u for unranked. Refusals are compared as whole messages, line number included.
// When the reader is also handed a problem list, it notes faults there instead of throwing, and
// the check test relies on that.
const std::string fourNames = "\"Ann\"\n\"Bob\"\n\"Cat\"\n\"Dan\"\n\"Four\"\n";

// A ballot section and what it must give. For example "2 4 1=3 0" is one ballot of weight 2 with
// candidate 4 first and candidates 1 and 3 sharing second, so its row is {2, u, 2, 1}.
struct BltCase {
  const char* what;
  std::string ballots;  // the file up to its lone 0; the names of four candidates follow
  // One row for each ballot, one column for each candidate who stands. Withdrawing a candidate
  // removes the column but does not close the gap in the ranks: with -2, the ballot "1 1 2 3 0"
  // gives {1, 3, u} for candidates 1, 3 and 4.
  std::vector<std::vector<uint32_t>> rows;
  // Runs parallel to the rows. A ballot of weight 3 stays a single row here, and one that ranks
  // only withdrawn candidates keeps both its row and its weight.
  std::vector<uint32_t> weights;
};

// A tie uses up one rank, not one for each member: "1 (2 3) 4 0" puts candidate 4 at rank 2, not
// 3. A '-' uses up a rank without a candidate, so "1 2 - 3 0" puts candidate 3 at rank 3. Where
// the closing 0s are present, ballots may run over lines: "1 1", "2", "3 0 1 4 0 0" is a ballot 1
// 2 3, a ballot 4 and the lone 0.
TEST(BltReader, BallotsGiveTheirRowsAndWeights) {
  const BltCase cases[] = {
      {"plain", "4 1\n2 1 2 3 0\n1 3 0\n0\n", {{1, 2, 3, u}, {u, u, 1, u}}, {2, 1}},
      {"'=' ties", "4 1\n2 4 1=3 0\n0\n", {{2, u, 2, 1}}, {2}},
      {"blanks around '='", "4 1\n1 2 = 3 1\n0\n0\n", {{2, 1, 1, u}}, {1}},
      {"a group ties", "4 1\n1 (2 3) 4 0\n0\n", {{u, 1, 1, 2}}, {1}},
      {"'=' inside and after a group", "4 1\n1 (1=2)=3 4 0\n0\n", {{1, 1, 1, 2}}, {1}},
      {"'-' skips a rank", "4 1\n1 2 - 3 0\n0\n", {{u, 1, 3, u}}, {1}},
      // Rows over the candidates who stand, with the withdrawn ones dropped.
      {"withdrawn candidate", "4 1\n-2\n1 1 2 3 0\n0\n", {{1, 3, u}}, {1}},
      {"two withdrawn", "4 1\n-2 -4\n1 4 2 1 0\n0\n", {{3, u}}, {1}},
      {"withdrawn inside a tie", "4 1\n-3\n1 (3 4)=1 2 0\n0\n", {{1, 2, 1}}, {1}},
      {"a ballot that ranks only withdrawn candidates", "4 1\n-1 -2\n3 2 1 0\n1 3 0\n0\n", {{u, u}, {1, u}}, {3, 1}},
      {"comments", "# made up\n4 1 # four\n1 1 2 # first two\n 0\n0 # end\n", {{1, 2, u, u}}, {1}},
      {"ballot identifiers", "4 1\n(a17) 3 2 1 0\n(x y) 1 4 0\n0\n", {{2, 1, u, u}, {u, u, u, 1}}, {3, 1}},
      {"line breaks carry no meaning", "4 1\n1 1\n2\n3 0 1 4 0 0\n", {{1, 2, 3, u}, {u, u, u, 1}}, {1, 1}},
      {"a ballot that ranks nobody", "4 1\n5 0\n0\n", {{u, u, u, u}}, {5}},
      {"a whole weight written with a point", "4 1\n2.0 1 0\n0\n", {{1, u, u, u}}, {2}},
      {"carriage returns", "4 1\r\n1 1 2 0\r\n0\r\n", {{1, 2, u, u}}, {1}},
      {"commas after numbers", "4 1,\n2 1 2 0,\n1 3,4 0,\n0,\n", {{1, 2, u, u}, {u, u, 1, 2}}, {2, 1}},
      // Ballots without their 0s: each line is one ballot.
      {"no closing 0s", "4 1\n1 1 2\n1 3 1\n2 4\n0\n", {{1, 2, u, u}, {2, u, 1, u}, {u, u, u, 1}}, {1, 1, 2}},
      {"some closing 0s missing", "4 1\n1 1 2\n1 3 1 0\n0\n", {{1, 2, u, u}, {2, u, 1, u}}, {1, 1}},
      {"no lone 0 before the names", "4 1\n1 1 2 0\n3 2 0\n", {{1, 2, u, u}, {u, 1, u, u}}, {1, 3}},
      {"neither", "4 1\r\n1 1 2\r\n1 2 1\r\n", {{1, 2, u, u}, {2, 1, u, u}}, {1, 1}},
  };
  for (const BltCase& c : cases) {
    // The checks below do not stop the loop, so a failure needs the case's name to be told apart
    // from the others.
    SCOPED_TRACE(c.what);
    const SourceElection source = bltFromText(c.ballots + fourNames);
    // The rows take their width from candidateCount and their number from ballotWeights, so a
    // wrong count of either shows up here too.
    EXPECT_EQ(ballotRows(source), c.rows);
    EXPECT_EQ(source.ballotWeights, c.weights);
  }
}

TEST(BltReader, HeaderNamesAndTitle) {
  // Candidates and seats stand on different lines, after a comment. A '#' starts a comment only
  // outside double quotes: the one in Bob's name belongs to the name, the one after the title does
  // not.
  const SourceElection source = bltFromText(
      "# seats on the second line\n3\n 2\n4 1 2 0\n3 3 0\n0\n"
      "\"Ann Lee\" \"Bob # not a comment\"\n\"\"\n"
      "\"Board election\"  # trailing comment\n");
  EXPECT_EQ(source.candidateCount, 3u);
  EXPECT_EQ(source.seatCount, 2u);
  EXPECT_EQ(source.seatLine, 3u);
  // The sum of the weights, 4 + 3, not the number of ballot lines.
  EXPECT_EQ(source.voterCount, 7u);
  // An empty pair of quotes is a name and holds its place. Were it skipped, the title would become
  // the third name.
  EXPECT_EQ(source.candidateNames, (std::vector<std::string>{"Ann Lee", "Bob # not a comment", ""}));
  EXPECT_TRUE(source.withdrawnNames.empty());
  EXPECT_EQ(source.title, "Board election");
}

// Withdrawn in any order, their names keep the file's; every voter still
// counts, also one whose every choice withdrew.
TEST(BltReader, WithdrawnCandidatesLeaveTheElection) {
  const SourceElection source = bltFromText("4 2\n-4 -2\n3 2 1 0\n1 4 0\n0\n" + fourNames);
  EXPECT_EQ(source.candidateCount, 2u);
  EXPECT_EQ(source.candidateNames, (std::vector<std::string>{"Ann", "Cat"}));
  EXPECT_EQ(source.withdrawnNames, (std::vector<std::string>{"Bob", "Dan"}));
  EXPECT_EQ(source.title, "Four");
  EXPECT_EQ(source.voterCount, 4u);
  // The columns are Ann and Cat. On "3 2 1 0" Ann keeps rank 2 behind the withdrawn Bob, and "1 4
  // 0" leaves a row with no ranks at all.
  EXPECT_EQ(ballotRows(source), (std::vector<std::vector<uint32_t>>{{2, u}, {u, u}}));
}

// Each spelling must give the same three names and title. Inside quoted text a doubled quote
// stands for one quote, while in unquoted text quotes are taken as they are and blanks or a
// carriage return at the end are dropped. A line of just two quotes is the empty name in either
// style.
TEST(BltReader, NamesQuotedOrUnquotedInEitherOrder) {
  const std::string ballots = "3 1\n1 1 0\n0\n";
  struct NamesCase {
    const char* what;
    std::string names;
    // Handed to the reader as its option; it says whether the title is expected before the names
    // or after them.
    bool titleFirst;
  };
  const NamesCase cases[] = {
      {"quoted, doubled quotes inside", "\"Ann \"\"Nan\"\" Lee\" \"Bob\"\n\"\"\n\"The \"\"Club\"\"\"\n", false},
      {"unquoted, one a line", "Ann \"Nan\" Lee\nBob  \r\n\"\"\nThe \"Club\"\n", false},
      {"quoted names, unquoted title", "\"Ann \"\"Nan\"\" Lee\"\n\"Bob\"\n\"\"\nThe \"Club\"\n", false},
      {"unquoted names, quoted title", "Ann \"Nan\" Lee\nBob\n\"\"\n\"The \"\"Club\"\"\"\n", false},
      {"the title first", "The \"Club\"\nAnn \"Nan\" Lee\nBob\n\"\"\n", true},
      {"a quoted title first", "\"The \"\"Club\"\"\"\nAnn \"Nan\" Lee\nBob\n\"\"\n", true},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = ballots + c.names;
    CharStream stream(text);
    // Calls the reader directly, because bltFromText has no way to pass the option.
    const SourceElection source = readBlt(stream, "votes.blt", text.size(), {c.titleFirst});
    EXPECT_EQ(source.candidateNames, (std::vector<std::string>{"Ann \"Nan\" Lee", "Bob", ""}));
    EXPECT_EQ(source.title, "The \"Club\"");
    // Mixing quoted and unquoted texts is accepted without a warning when the order fits the
    // option.
    EXPECT_TRUE(source.warnings.empty());
  }
  // Read in the other order, the lone quoted title gives itself away.
  const std::string titleLast = ballots + "Ann\nBob\nCat\n\"Club\"\n";
  CharStream stream(titleLast);
  // With the title expected first, Ann would be the title and Bob, Cat and "Club" the names. The
  // last text alone is quoted, which points to a title at the end, so the file is refused rather
  // than read with its names shifted by one.
  EXPECT_EQ(readerError([&] { readBlt(stream, "votes.blt", titleLast.size(), {true}); }),
            "votes.blt line 7: the last text, \"Club\", is in double quotes and the names are not, as a title written "
            "after the names would be: without --title-first the title is read after the names");
}

TEST(BltReader, NamesNotInUtf8AreReadAsWindows1252) {
  // The choice of encoding is made for each text by itself: the second name is valid UTF-8 and
  // stays as it is between recoded neighbours. The literal is split before "Dan" because D and a
  // are hexadecimal digits and would otherwise be taken into the escape before them.
  const SourceElection source = bltFromText("3 1\n1 1 0\n0\nZo\xEB\n\"Bj\xC3\xB6rk\"\n\x80uro \x93" "Dan\x94\nCaf\xE9 club\n");
  EXPECT_EQ(source.candidateNames,
            (std::vector<std::string>{"Zo\xC3\xAB", "Bj\xC3\xB6rk", "\xE2\x82\xAC" "uro \xE2\x80\x9C" "Dan\xE2\x80\x9D"}));
  EXPECT_EQ(source.title, "Caf\xC3\xA9 club");
  ASSERT_EQ(source.warnings.size(), 1u);
  EXPECT_EQ(source.warnings[0].count, 3u);
  EXPECT_EQ(source.warnings[0].message, "votes.blt line 4: 3 names are not UTF-8 and were read as Windows-1252");
}

// The function rewrites its argument in place and returns whether it was UTF-8 already. One bad
// sequence makes it recode the whole text byte by byte, so the three bytes ED A0 80 become three
// characters.
TEST(TextAsUtf8, KeepsUtf8AndRecodesTheRest) {
  struct Utf8Case {
    std::string in, out;
    bool wasUtf8;
  };
  const Utf8Case cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xE9", "\xC3\xA9", false},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", false},            // overlong
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC", false},  // a surrogate
      {"\xC3", "\xC3\x83", false},                        // cut short
      {"\x81\x9F", "\xC2\x81\xC5\xB8", false},             // undefined in Windows-1252, and Y with diaeresis
  };
  for (const Utf8Case& c : cases) {
    // A copy, since the call changes it and the failure messages still print the input.
    std::string text = c.in;
    EXPECT_EQ(textAsUtf8(text), c.wasUtf8) << testing::PrintToString(c.in);
    EXPECT_EQ(text, c.out) << testing::PrintToString(c.in);
  }
}

// A check passes over each faulty ballot, notes it and reads on.
TEST(BltReader, ACheckNotesEveryFaultyBallotAndReadsOn) {
  const std::string text =
      "3 1\n"
      "2 1 2 0\n"
      "1 1 2 1 0\n"     // ranked twice
      "1 3 - 1 0\n"     // a skipped rank
      "1 4 0\n"         // unknown
      "1 2 x 0\n"       // unreadable
      "1 3 3 0\n"       // ranked twice
      "4 0\n"           // blank
      "1 2 0\n"
      "0\n\"Ann\" \"Bob\" \"Cat\" \"Club\"\n";
  SourceProblems problems;
  CharStream stream(text);
  // Passing the problem list is what keeps the reader from throwing at the first faulty ballot.
  const SourceElection source = readBlt(stream, "votes.blt", text.size(), {}, &problems);
  EXPECT_EQ(problems.fatal, "");
  EXPECT_EQ(problems.rankedTwice.count, 2u);
  EXPECT_EQ(problems.rankedTwice.firstLines, (std::vector<uint64_t>{3, 7}));
  // The flag separates faults whose ballots are left out from remarks on ballots that are kept. A
  // skipped rank and a blank ballot are only remarks, as the two false flags below show.
  EXPECT_TRUE(problems.rankedTwice.refused);
  EXPECT_EQ(problems.unknownNames.firstLines, (std::vector<uint64_t>{5}));
  EXPECT_EQ(problems.unreadableRows.firstLines, (std::vector<uint64_t>{6}));
  EXPECT_EQ(problems.skippedRanks.firstLines, (std::vector<uint64_t>{4}));
  EXPECT_FALSE(problems.skippedRanks.refused);
  EXPECT_EQ(problems.blankBallots.firstLines, (std::vector<uint64_t>{8}));
  EXPECT_FALSE(problems.blankBallots.refused);
  EXPECT_EQ(ballotRows(source), (std::vector<std::vector<uint32_t>>{{1, 2, u}, {3, u, 1}, {u, u, u}, {u, 1, u}}));
  // 2 + 1 + 4 + 1: the blank ballot counts with its weight of 4, the dropped ones not at all.
  EXPECT_EQ(source.voterCount, 8u);
  EXPECT_EQ(source.candidateNames, (std::vector<std::string>{"Ann", "Bob", "Cat"}));

  // A fault that stops the reading ends the list; what came before stays.
  const std::string cut = "3 1\n1 1 1 0\n1 2 0\n";
  // A fresh list, so that the counts of the first reading do not add to these.
  SourceProblems stopped;
  CharStream cutStream(cut);
  const SourceElection partial = readBlt(cutStream, "votes.blt", cut.size(), {}, &stopped);
  EXPECT_EQ(stopped.rankedTwice.count, 1u);
  EXPECT_EQ(stopped.fatal, "votes.blt line 3: the file ends after the ballots, before the candidates' names");
  EXPECT_EQ(partial.voterCount, 1u);
}

// Holds a whole file rather than a ballot section, as many faults lie in the header or among the
// names, or need the text to break off early.
struct BadBlt {
  const char* what;
  std::string text;
  const char* message;
};

// The line in a message is where the fault shows, which can be after it began: with both of two
// candidates withdrawn, it is the line of the second withdrawal. Candidate numbers stay the file's
// own, so after "-1" a ballot may still name 4, and 5 is refused against a count of 4.
TEST(BltReader, RefusesMalformedFiles) {
  const std::string names = fourNames;
  const BadBlt cases[] = {
      {"empty", "", "votes.blt line 1: the header lacks the number of candidates: found the end of the file"},
      {"no candidates", "0 1\n0\n", "votes.blt line 1: the number of candidates must be at least 1"},
      {"no seats", "4\n", "votes.blt line 2: the header lacks the number of seats: found the end of the file"},
      {"zero seats", "4 0\n1 1 0\n0\n" + names, "votes.blt line 1: the number of seats must be at least 1"},
      {"fractional seats", "4 1.5\n", "votes.blt line 1: the number of seats must be a whole number, not 1.5"},
      {"more candidates than names fit", "999 1\n1 1 0\n0\n",
       "votes.blt line 1: 999 candidates need more names than the file can hold"},
      {"unknown withdrawn candidate", "4 1\n-5\n1 1 0\n0\n" + names,
       "votes.blt line 2: the list of withdrawn candidates names candidate 5, but the file has 4 candidates"},
      {"withdrawn twice", "4 1\n-2 -2\n1 1 0\n0\n" + names, "votes.blt line 2: candidate 2 is withdrawn twice"},
      {"every candidate withdrawn", "2 1\n-2\n-1\n1 1 0\n0\n\"Ann\" \"Bob\" \"Two\"\n",
       "votes.blt line 3: every candidate is withdrawn, so the election has no candidates left"},
      {"a withdrawn candidate ranked twice", "4 1\n-2\n1 2 1 2 0\n0\n" + names,
       "votes.blt line 3: ballot 1 ranks candidate 2 twice"},
      {"numbers stay the file's after a withdrawal", "4 1\n-1\n1 4 0\n1 5 0\n0\n" + names,
       "votes.blt line 4: ballot 2 names candidate 5, but the file has 4 candidates"},
      {"unknown candidate", "4 1\n1 1 5 0\n0\n" + names,
       "votes.blt line 2: ballot 1 names candidate 5, but the file has 4 candidates"},
      {"ranked twice", "4 1\n1 1 0\n1 3 2 3 0\n0\n" + names, "votes.blt line 3: ballot 2 ranks candidate 3 twice"},
      {"ranked twice in a tie", "4 1\n1 (2 2) 0\n0\n" + names, "votes.blt line 2: ballot 1 ranks candidate 2 twice"},
      // Read either way, the ballots fail: the reading that got further tells.
      {"a ballot lacks its 0, and one line ranks twice", "4 1\n1 1 2\n1 3 0\n1 2 2 0\n0\n" + names,
       "votes.blt line 4: ballot 3 ranks candidate 2 twice"},
      {"a ballot over two lines ranks twice", "4 1\n1 1\n2 1 1 0\n0\n" + names,
       "votes.blt line 3: ballot 1 ranks candidate 1 twice (does the ballot on line 2 lack its closing 0?)"},
      {"ends after the ballots", "4 1\n1 1 2 0\n",
       "votes.blt line 2: the file ends after the ballots, before the candidates' names"},
      {"ends before any ballot", "1 1\n", "votes.blt line 1: the file ends before its first ballot"},
      {"a name instead of the first ballot", "4 1\nAnn\n", "votes.blt line 2: the file holds no ballots: 'A' stands where "
       "the first ballot should start"},
      {"ends inside a ballot", "4 1\n1 1 2", "votes.blt line 2: the file ends inside ballot 1, which has no closing 0"},
      {"no ballots", "4 1\n0\n" + names, "votes.blt line 2: the file holds no ballots"},
      {"fractional weight", "4 1\n1 1 0\n1.5 1 2 0\n0\n" + names,
       "votes.blt line 3: ballot 2 has the fractional weight 1.5, which cannot be expanded into whole ballots"},
      {"negative weight", "4 1\n1 1 0\n-3 1 0\n0\n" + names, "votes.blt line 3: ballot 2 has the negative weight -3"},
      {"more voters than a data file holds", "4 1\n2147483647 1 0\n1 2 0\n0\n" + names,
       "votes.blt line 3: the ballots add up to more than 2147483647 voters, more than a data file can hold"},
      {"negative candidate", "4 1\n1 2 -3 0\n0\n" + names,
       "votes.blt line 2: ballot 1 names the negative candidate number -3"},
      {"candidate with a point", "4 1\n1 2.5 0\n0\n" + names,
       "votes.blt line 2: ballot 1 has the candidate number 2.5, which is not a whole number"},
      {"a letter for a candidate", "4 1\n1 2 b 0\n0\n" + names,
       "votes.blt line 2: ballot 1 has 'b' where a candidate number should stand"},
      {"'=' at the start", "4 1\n1 =2 0\n0\n" + names,
       "votes.blt line 2: ballot 1 has '=' with no candidate before it"},
      {"'=' before the 0", "4 1\n1 2= 0\n0\n" + names, "votes.blt line 2: ballot 1 has '=' with no candidate after it"},
      {"'=' before '-'", "4 1\n1 2=- 0\n0\n" + names, "votes.blt line 2: ballot 1 has '=' before '-', a skipped rank"},
      {"empty group", "4 1\n1 () 0\n0\n" + names, "votes.blt line 2: ballot 1 has an empty group \"()\""},
      {"unclosed group", "4 1\n1 (2 3 0\n0\n" + names,
       "votes.blt line 2: ballot 1 ends with 0 inside the group opened on line 2, which is not closed"},
      {"unclosed identifier", "4 1\n(a1 1 2 0\n0\n" + names,
       "votes.blt line 2: the ballot identifier opened here is not closed on its line"},
      {"too few names", "4 1\n1 1 0\n0\n\"Ann\"\n\"Bob\"\n\"Cat\"\n\"Four\"\n",
       "votes.blt line 7: the file ends before the title (too few names: 4 candidate names and then the title are "
       "needed; 4 follow the ballots)"},
      {"too few names, unquoted and without the lone 0", "4 1\n1 1 0\nAnn\nBob\n",
       "votes.blt line 4: the file ends before the name of candidate 3 (too few names: 4 candidate names and then the "
       "title are needed; 2 follow the ballots) (the ballots end on line 3 without the lone 0 that closes them)"},
      {"too many names", "4 1\n1 1 0\n0\n" + names + "\"Eve\"\n",
       "votes.blt line 9: \"Eve\" follows the title: 6 names and titles follow the ballots, where 4 candidate names "
       "and then the title are wanted"},
      {"a quoted title before unquoted names", "4 1\n1 1 0\n0\n\"Four\"\nAnn\nBob\nCat\nDan\n",
       "votes.blt line 4: the first text after the ballots, \"Four\", is in double quotes and the names after it are "
       "not, as a title written before the names would be: give --title-first to read the title first"},
      {"an unquoted title before quoted names", "4 1\n1 1 0\n0\nFour\n\"Ann\" \"Bob\" \"Cat\" \"Dan\"\n",
       "votes.blt line 4: the first text after the ballots, \"Four\", is unquoted and the names after it are not, as a "
       "title written before the names would be: give --title-first to read the title first"},
      {"unclosed name", "4 1\n1 1 0\n0\n\"Ann\"\n\"Bob\"\n\"Cat\"\n\"Dan\n",
       "votes.blt line 7: the name of candidate 4 opened here is never closed by a '\"'"},
  };
  for (const BadBlt& c : cases) {
    SCOPED_TRACE(c.what);
    // A file that is read without complaint yields "accepted" and so fails the comparison. Only an
    // InputError is turned into text; another kind of exception would leave the loop and end the
    // test.
    EXPECT_EQ(readerError([&] { bltFromText(c.text); }), c.message);
  }
}

}  // namespace
