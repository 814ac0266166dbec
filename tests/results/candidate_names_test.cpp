// Names and title from "E" lines, and the warnings for data that counts but
// probably not as its author meant.
#include "results/candidate_names.h"

#include <gtest/gtest.h>

#include "results/data_warnings.h"

namespace {

// The names hold one entry for each candidate in label order, empty where no line names that
// candidate. The title is empty if every "E" line names somebody or there is none.
struct NamesCase {
  const char* what;
  std::string eLines;  // the file's "E" lines, each with its line break
  uint32_t candidates;
  std::string title;
  std::vector<std::string> names;
};

TEST(CandidateNames, NameLinesAndTitle) {
  const NamesCase cases[] = {
      {"label and name, or with = or :", "E Club vote\nE A Ann Lee\nE B = Bob\nE C: Cat\n", 3, "Club vote",
       {"Ann Lee", "Bob", "Cat"}},
      {"the title is the first line that names nobody", "E A Ann\nE Board 2024\nE Second line\n", 2, "Board 2024",
       {"Ann", ""}},
      {"a word that starts with a label is no name line", "E Bob\nE Alice\n", 2, "Bob", {"", ""}},
      {"a label beyond the candidates is no name line", "E C Cat\n", 2, "C Cat", {"", ""}},
      {"a label with nothing behind it is no name line", "E A\nE B =\n", 2, "A", {"", ""}},
      {"the first name line of a candidate holds", "E A Ann\nE A Anne\n", 2, "", {"Ann", ""}},
      {"numbers from 27 candidates on", "E 27 Zed\nE 1: One\nE 28 Nobody\nE 03 Lead zero\n", 27, "28 Nobody",
       {"One", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
        "Zed"}},
      {"blanks around the text go", "E    A   Ann  \r\n", 1, "", {"Ann"}},
      {"a withdrawn line is no name line", "E Club\nE A Ann\nE withdrawn: Bob\n", 1, "Club", {"Ann"}},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Up to 26 candidates the ballots use letters, from 27 on numbers. The single ballot is only
    // there to make the file valid.
    const std::string ballots = c.candidates <= 26 ? "1 A\n" : "1 1\n";
    const Election e = electionFromText(c.eLines + "C " + std::to_string(c.candidates) + " N 1 M 1 F 2\nB\n" + ballots);
    const ElectionNames names = nameCandidates(e);
    EXPECT_EQ(names.title, c.title);
    // The whole list is compared, so its length must be the number of candidates even where few of
    // them have names.
    EXPECT_EQ(names.names, c.names);
  }
}

// The messages are the full list in the order given out, so a warning too many fails a case as
// surely as a missing one.
struct WarningCase {
  const char* what;
  std::string text;
  std::vector<std::string> messages;
};

TEST(DataWarnings, OneLineOfEachKindWithItsCountAndFirstLine) {
  const WarningCase cases[] = {
      {"none", "C 2 N 2 M 1 F 2\nB\n1 AB\n1 B\n", {}},
      {"leading numbers", "C 2 N 3 M 1 F 2\nB\n1 AB\n5 B\n7 A\n",
       {"data line 4: 2 ballots have a leading number other than 1: leading numbers are not weights: every "
        "ballot counts once"}},
      {"lower case and digits with letters", "C 2 N 3 M 1 F 2\nB\n1 A, B\n1 ab\n1 B2\n",
       {"data line 4: 2 ballot lines hold lower-case letters or digits, which name no candidate and are skipped",
        "data line 4: 1 ballot ranks nobody; each still counts as a ballot"}},
      {"letters with numbers", "C 27 N 2 M 1 F 2\nB\n1 1 2\n1 3 A 4\n",
       {"data line 4: 1 ballot line holds letters, which name no candidate and are skipped"}},
      {"format 1 ranking nobody", "C 2 N 2 M 1 F 1\nB\n1 -1 -1\n1 1 2\n",
       {"data line 3: 1 ballot ranks nobody; each still counts as a ballot"}},
      {"a later section counts alone", "C 2 N 1 M 1 F 2\nB\n3 AB\nB\n1 A\n", {}},
      {"names missing", "E A Ann\nE C Cat\nC 4 N 1 M 1 F 2\nB\n1 A\n",
       {"data: 2 candidates have no name line while others have one: B, D"}},
      {"no names at all", "E Title\nC 4 N 1 M 1 F 2\nB\n1 A\n", {}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Election e = electionFromText(c.text);
    std::vector<std::string> messages;
    // The names are worked out first and handed over, because the warning about missing name lines
    // depends on which candidates have one.
    for (const DataWarning& warning : dataWarnings(e, nameCandidates(e))) messages.push_back(warning.message);
    EXPECT_EQ(messages, c.messages);
  }
}

}  // namespace
