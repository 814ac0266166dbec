/*
 * Turns the notices left by reading an election, and the gaps among its candidate names, into
 * ready-made warnings. dataWarnings goes through the kinds in a fixed order and hands each notice
 * to add, which drops those that never occurred. The missing names are counted here, from the
 * names passed in. The election itself is only read, and an election without oddities gives an
 * empty vector.
 */
#include "results/data_warnings.h"

#include "input/candidate_labels.h"

namespace {

// Caps the labels in the message only; the warning's count still gives the full number of unnamed
// candidates.
constexpr uint32_t labelsListed = 10;

void add(std::vector<DataWarning>& warnings, const Election& election, const char* kind, const DataNotice& notice,
         const std::string& what) {
  if (notice.count == 0) return;
  warnings.push_back({kind, notice.count, notice.firstLine,
                      entryPlace(election, notice.firstLine) + std::to_string(notice.count) + " " + what});
}

}  // namespace

std::vector<DataWarning> dataWarnings(const Election& election, const ElectionNames& names) {
  std::vector<DataWarning> warnings;
  const DataNotices& notices = election.notices;
  add(warnings, election, "leadingNumbers", notices.leadingNumbers,
      (notices.leadingNumbers.count == 1 ? "ballot has" : "ballots have") +
          std::string(" a leading number other than 1: leading numbers are not weights: every ballot counts once"));
  // The wording follows the election's size: with 26 candidates it says "lower-case letters or
  // digits", with 27 just "letters".
  add(warnings, election, "strayCharacters", notices.strayCharacters,
      (notices.strayCharacters.count == 1 ? "ballot line holds " : "ballot lines hold ") +
          std::string(election.candidateCount <= 26 ? "lower-case letters or digits" : "letters") +
          ", which name no candidate and are skipped");
  add(warnings, election, "emptyBallots", notices.emptyBallots,
      (notices.emptyBallots.count == 1 ? "ballot ranks" : "ballots rank") +
          std::string(" nobody; each still counts as a ballot"));
  add(warnings, election, "extraBallots", notices.extraBallots,
      (notices.extraBallots.count == 1 ? "line after the ballots starts" : "lines after the ballots start") +
          std::string(" with a number as a ballot does, beyond the ") + std::to_string(election.ballotCount) +
          " ballots that \"N\" announces: " + (notices.extraBallots.count == 1 ? "it is" : "they are") +
          " left out of the count");

  std::vector<uint32_t> unnamed;
  for (uint32_t c = 0; c < election.candidateCount; ++c) {
    if (names.names[c].empty()) unnamed.push_back(c);
  }
  // Warns only of a mixture. When no candidate at all has a name, as in an election of 3 with 3
  // unnamed, there is no warning.
  if (!unnamed.empty() && unnamed.size() < election.candidateCount) {
    std::string labels;
    for (size_t i = 0; i < unnamed.size() && i < labelsListed; ++i) {
      labels += (i > 0 ? ", " : "") + candidateLabel(election.candidateCount, unnamed[i], LabelForm::bare);
    }
    // With 12 unnamed candidates the text shows ten labels and then ", ...".
    if (unnamed.size() > labelsListed) labels += ", ...";
    warnings.push_back({"unnamedCandidates", unnamed.size(), 0,
                        entryPlace(election, 0) + std::to_string(unnamed.size()) +
                            (unnamed.size() == 1 ? " candidate has" : " candidates have") +
                            " no name line while others have one: " + labels});
  }
  return warnings;
}
