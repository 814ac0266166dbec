// The BLT reader: every notation a ballot can use, and every file it refuses.
#include "sources/blt_reader.h"

#include <gtest/gtest.h>

#include "conversion_fixtures.h"

namespace {

const std::string fourNames = "\"Ann\"\n\"Bob\"\n\"Cat\"\n\"Dan\"\n\"Four\"\n";

struct BltCase {
  const char* what;
  std::string ballots;  // the file up to its lone 0; the names of four candidates follow
  std::vector<std::vector<uint32_t>> rows;
  std::vector<uint32_t> weights;
};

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
  };
  for (const BltCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceElection source = bltFromText(c.ballots + fourNames);
    EXPECT_EQ(ballotRows(source), c.rows);
    EXPECT_EQ(source.ballotWeights, c.weights);
  }
}

TEST(BltReader, HeaderNamesAndTitle) {
  const SourceElection source = bltFromText(
      "# seats on the second line\n3\n 2\n4 1 2 0\n3 3 0\n0\n"
      "\"Ann Lee\" \"Bob # not a comment\"\n\"\"\n"
      "\"Board election\"  # trailing comment\n");
  EXPECT_EQ(source.candidateCount, 3u);
  EXPECT_EQ(source.seatCount, 2u);
  EXPECT_EQ(source.seatLine, 3u);
  EXPECT_EQ(source.voterCount, 7u);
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
  EXPECT_EQ(ballotRows(source), (std::vector<std::vector<uint32_t>>{{2, u}, {u, u}}));
}

struct BadBlt {
  const char* what;
  std::string text;
  const char* message;
};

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
      {"a ballot lacks its 0", "4 1\n1 1 2\n1 3 0\n0\n" + names,
       "votes.blt line 3: ballot 1 ranks candidate 1 twice (does the ballot on line 2 lack its closing 0?)"},
      {"the last ballot lacks its 0", "4 1\n1 1 2\n" + names,
       "votes.blt line 3: ballot 1 has no closing 0 before the quoted names start"},
      {"no lone 0", "4 1\n1 1 2 0\n" + names,
       "votes.blt line 3: a quoted name stands where a ballot should start: the lone 0 that closes the ballots is "
       "missing"},
      {"ends before the lone 0", "4 1\n1 1 2 0\n",
       "votes.blt line 2: the file ends before the lone 0 that closes the ballots"},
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
       "needed)"},
      {"too many names", "4 1\n1 1 0\n0\n" + names + "\"Eve\"\n",
       "votes.blt line 9: unexpected '\"' after the title (more names than the 4 candidates?)"},
      {"the title first and the names unquoted", "4 1\n1 1 0\n0\nFour\nAnn\nBob\nCat\nDan\n",
       "votes.blt line 4: expected the name of candidate 1 in double quotes, found 'F': put every candidate's name in "
       "double quotes and then the title in double quotes (without quotes a title written first cannot be told from "
       "a name)"},
      {"an unquoted title", "4 1\n1 1 0\n0\n\"Ann\" \"Bob\" \"Cat\" \"Dan\"\nFour\n",
       "votes.blt line 5: expected the title in double quotes, found 'F': put every candidate's name in double quotes "
       "and then the title in double quotes (without quotes a title written first cannot be told from a name)"},
      {"unclosed name", "4 1\n1 1 0\n0\n\"Ann\"\n\"Bob\"\n\"Cat\"\n\"Dan\n",
       "votes.blt line 7: the name of candidate 4 opened here is never closed by a '\"'"},
  };
  for (const BadBlt& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readerError([&] { bltFromText(c.text); }), c.message);
  }
}

}  // namespace
