// The PrefLib reader: orders, ties and unranked alternatives, the header,
// and every file it refuses.
#include "sources/preflib_reader.h"

#include <gtest/gtest.h>

#include "conversion_fixtures.h"

namespace {

const std::string fourAlternatives =
    "# NUMBER ALTERNATIVES: 4\n"
    "# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 2: Bob\n"
    "# ALTERNATIVE NAME 3: Cat\n# ALTERNATIVE NAME 4: Dan\n";

struct PreflibCase {
  const char* what;
  std::string dataLines;  // after the header of four alternatives
  // One row per data line, with a place for each alternative in number order that holds its rank;
  // u marks an unranked one. The order 4,1 among four alternatives thus becomes {2, u, u, 1}.
  std::vector<std::vector<uint32_t>> rows;
  // Runs parallel to rows: a line for 7 voters stays one row of weight 7 and is not repeated.
  std::vector<uint32_t> weights;
};

TEST(PreflibReader, DataLinesGiveTheirRowsAndWeights) {
  // Ranks go up by one per place in the order, whatever the size of a tie: 1,{4,3},2 gives
  // alternatives 3 and 4 rank 2 and alternative 2 rank 3, not 4. A blank line yields no row, while
  // a count without an order yields a row of u that keeps its weight.
  const PreflibCase cases[] = {
      {"complete", "3: 1,2,3,4\n", {{1, 2, 3, 4}}, {3}},
      {"a tie in braces", "1: 1,{4,3},2\n", {{1, 3, 2, 2}}, {1}},
      {"unlisted are unranked", "2: 2\n7: 4,1\n", {{u, 1, u, u}, {2, u, u, 1}}, {2, 7}},
      {"blanks anywhere", " 1 :  2 , { 1 , 3 } \n", {{2, 1, 2, u}}, {1}},
      {"a brace of one", "1: {3},1\n", {{2, u, 1, u}}, {1}},
      {"nobody ranked", "4:\n", {{u, u, u, u}}, {4}},
      {"blank lines and carriage returns", "\r\n1: 1,2\r\n\n2: 3\r\n", {{1, 2, u, u}, {u, u, 1, u}}, {1, 2}},
      {"no line break at the end", "5: 4,3", {{u, u, 2, 1}}, {5}},
  };
  for (const PreflibCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SourceElection source = preflibFromText(fourAlternatives + c.dataLines);
    // Whole tables are compared, so a row too many, as from a blank line, fails just as a wrong
    // rank does.
    EXPECT_EQ(ballotRows(source), c.rows);
    EXPECT_EQ(source.ballotWeights, c.weights);
  }
}

TEST(PreflibReader, HeaderGivesNamesTitleAndChecksItsCounts) {
  // Name 2 comes before name 1, so names must be placed by their number and not by their order in
  // the file. The stated counts agree with the data: 3 + 2 makes 5 voters, and two lines make 2
  // orders. The toi type admits both the tie {1,2} and the order that leaves out alternative 2.
  const SourceElection source = preflibFromText(
      "# FILE NAME: 00001.toi\n# TITLE:  City Council 2009 \n# DATA TYPE: toi\n"
      "# NUMBER ALTERNATIVES: 3\n# NUMBER VOTERS: 5\n# NUMBER UNIQUE ORDERS: 2\n"
      "# ALTERNATIVE NAME 2: Bob: the younger\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 3:\n"
      "# a comment without a key\n"
      "3: {1,2}\n2: 3,1\n");
  EXPECT_EQ(source.candidateCount, 3u);
  // The header has no key for seats, so 0 means that none were given.
  EXPECT_EQ(source.seatCount, 0u);
  EXPECT_EQ(source.voterCount, 5u);
  EXPECT_EQ(source.title, "City Council 2009");
  // A name starts after the first colon that follows its key, so a later colon stays part of it.
  // An empty name is accepted; a name line that is absent is refused, as the next test shows.
  EXPECT_EQ(source.candidateNames, (std::vector<std::string>{"Ann", "Bob: the younger", ""}));
}

struct BadPreflib {
  const char* what;
  std::string text;
  // The data type told by the file's extension, or empty for none. A DATA TYPE line in the header
  // outranks it: the soi header below is read with toi here and still refuses a tie.
  const char* typeFromName;
  const char* message;
};

TEST(PreflibReader, RefusesMalformedFiles) {
  const std::string header = fourAlternatives;  // lines 1 to 5
  const BadPreflib cases[] = {
      {"empty", "", "", "votes.soi line 1: the header has no \"# NUMBER ALTERNATIVES\" line before the data"},
      {"no number of alternatives", "# ALTERNATIVE NAME 1: Ann\n1: 1\n", "",
       "votes.soi line 2: the header has no \"# NUMBER ALTERNATIVES\" line before the data"},
      {"no alternatives", "# NUMBER ALTERNATIVES: 0\n1: 1\n", "",
       "votes.soi line 1: \"NUMBER ALTERNATIVES\" must be at least 1"},
      {"not a number", "# NUMBER ALTERNATIVES: four\n", "",
       "votes.soi line 1: \"NUMBER ALTERNATIVES\" must be a whole number, not \"four\""},
      {"control bytes in a value", "# NUMBER ALTERNATIVES: 4\x10\r# TITLE\n", "",
       "votes.soi line 1: \"NUMBER ALTERNATIVES\" must be a whole number, not \"4\\x10\\x0D# TITLE\""},
      {"a number beyond 64 bits", "# NUMBER ALTERNATIVES: 99999999999999999999\n1: 1\n", "",
       "votes.soi line 1: \"NUMBER ALTERNATIVES\" 99999999999999999999 is out of range"},
      {"voters beyond 64 bits", "# NUMBER VOTERS: 000099999999999999999999\n" + header + "1: 1\n", "",
       "votes.soi line 1: \"NUMBER VOTERS\" is 000099999999999999999999, but the data lines count 1 voters"},
      {"given twice", "# NUMBER ALTERNATIVES: 2\n# NUMBER ALTERNATIVES: 2\n", "",
       "votes.soi line 2: \"NUMBER ALTERNATIVES\" is given twice, first on line 1"},
      {"too few names", "# NUMBER ALTERNATIVES: 3\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 3: Cat\n1: 1\n", "",
       "votes.soi line 4: too few names: the header names 2 of the 3 alternatives, and alternative 2 has no "
       "\"# ALTERNATIVE NAME 2\" line"},
      {"a name beyond the alternatives",
       "# NUMBER ALTERNATIVES: 1\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 2: Bob\n", "",
       "votes.soi line 3: a name for alternative 2, but the file has 1 alternatives"},
      {"named twice", "# NUMBER ALTERNATIVES: 2\n# ALTERNATIVE NAME 1: Ann\n# ALTERNATIVE NAME 1: Bob\n", "",
       "votes.soi line 3: alternative 1 is named twice, first on line 2"},
      {"name without a number", "# ALTERNATIVE NAME x: Ann\n", "",
       "votes.soi line 1: \"ALTERNATIVE NAME\" needs an alternative number from 1, not \"x\""},
      {"unknown data type", "# DATA TYPE: wmd\n", "",
       "votes.soi line 1: data type \"wmd\" is not an ordinal format this program reads (soc, soi, toc, toi)"},
      {"no data lines", header, "", "votes.soi line 5: the file holds no data lines"},
      {"unknown alternative", header + "1: 1,5\n", "",
       "votes.soi line 6: names alternative 5, but the file has 4 alternatives"},
      {"alternative 0", header + "1: 0\n", "",
       "votes.soi line 6: names alternative 0, but the file has 4 alternatives"},
      {"ranked twice", header + "1: 1\n1: 1,{2,1}\n", "", "votes.soi line 7: ranks alternative 1 twice"},
      {"voters do not match", "# NUMBER VOTERS: 4\n" + header + "1: 1\n2: 2\n", "",
       "votes.soi line 1: \"NUMBER VOTERS\" is 4, but the data lines count 3 voters"},
      {"orders do not match", "# NUMBER UNIQUE ORDERS: 1\n" + header + "1: 1\n2: 2\n", "",
       "votes.soi line 1: \"NUMBER UNIQUE ORDERS\" is 1, but the file has 2 data lines"},
      {"a tie in a strict file", "# DATA TYPE: soi\n" + header + "1: 1,{2,3}\n", "toi",
       "votes.soi line 7: a tie in a soi file, whose orders are strict (data type on line 1)"},
      {"a tie in a .soc file", header + "1: {1,2},3,4\n", "soc",
       "votes.soi line 6: a tie in a soc file, whose orders are strict (by its extension)"},
      {"incomplete in a complete file", header + "1: 1,{2,3}\n", "toc",
       "votes.soi line 6: the order lists 3 of the 4 alternatives, but a toc file's orders are complete (by its "
       "extension)"},
      {"no count", header + "1,2\n", "", "votes.soi line 6: expected ':' after the voter count, found ','"},
      {"no count at all", header + ": 1,2\n", "",
       "votes.soi line 6: a data line starts with a voter count, not with ':'"},
      {"zero voters", header + "0: 1\n", "", "votes.soi line 6: a data line with 0 voters"},
      {"more voters than a data file holds", header + "2147483647: 1\n1: 2\n", "",
       "votes.soi line 7: the data lines add up to more than 2147483647 voters, more than a data file can hold"},
      {"unclosed tie", header + "1: 1,{2,3\n", "", "votes.soi line 6: the tie opened with '{' is not closed"},
      {"empty tie", header + "1: 1,{}\n", "", "votes.soi line 6: an empty tie \"{}\""},
      {"trailing comma", header + "1: 1,2,\n", "", "votes.soi line 6: the order ends with ','"},
      {"wrong separator", header + "1: 1;2\n", "", "votes.soi line 6: expected ',' between ranks, found ';'"},
      {"wrong separator in a tie", header + "1: {1 2}\n", "",
       "votes.soi line 6: expected ',' or '}' inside a tie, found '2'"},
      {"a letter", header + "1: 1,b\n", "", "votes.soi line 6: expected an alternative number, found 'b'"},
      {"header after the data", header + "1: 1\n# TITLE: late\n", "",
       "votes.soi line 7: a \"#\" header line after the first data line"},
  };
  for (const BadPreflib& c : cases) {
    SCOPED_TRACE(c.what);
    // The message must match to the letter. It names votes.soi even where the type passed is soc
    // or toc, because the type travels apart from the name.
    EXPECT_EQ(readerError([&] { preflibFromText(c.text, c.typeFromName); }), c.message);
  }
}

}  // namespace
