/*
 * Sorts an election's free text lines into a title and candidate names, and joins a candidate's
 * label with its name for display. In one pass, each line that nameLine accepts fills its
 * candidate's slot, and the first one it rejects becomes the title. Names are kept as the data
 * gives them; printableText is applied only when one is shown.
 */
#include "results/candidate_names.h"

#include <optional>

#include "input/candidate_labels.h"
#include "input/input_error.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The candidate whose label starts `text`, followed by a blank, "=" or ":",
// and the name behind it.
std::optional<std::pair<uint32_t, std::string>> nameLine(const std::string& text, uint32_t candidateCount) {
  size_t at = 0;
  uint64_t candidate = 0;
  if (candidateCount <= 26) {
    if (text.empty() || text[0] < 'A' || text[0] >= static_cast<char>('A' + candidateCount)) return std::nullopt;
    candidate = static_cast<uint64_t>(text[0] - 'A');
    at = 1;
  } else {
    // Stopping after eleven digits keeps the sum far inside 64 bits; in a longer run the next
    // character is a digit, which the separator test below refuses.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at < 11) {
      candidate = candidate * 10 + static_cast<uint64_t>(text[at] - '0');
      ++at;
    }
    // Labels count from 1 without leading zeros, indexes from 0: with 30 candidates "7 Ann" gives
    // index 6, while "07 Ann" and "31 Ann" name nobody.
    if (at == 0 || text[0] == '0' || candidate == 0 || candidate > candidateCount) return std::nullopt;
    --candidate;
  }
  if (at == text.size() || !(isBlank(text[at]) || text[at] == '=' || text[at] == ':')) return std::nullopt;
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '=' || text[at] == ':')) ++at;
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  return std::pair{static_cast<uint32_t>(candidate), text.substr(at)};
}

}  // namespace

ElectionNames nameCandidates(const Election& election) {
  ElectionNames names;
  names.names.resize(election.candidateCount);
  bool titled = false;
  for (const FreeText& line : election.freeText) {
    if (const auto named = nameLine(line.text, election.candidateCount)) {
      std::string& name = names.names[named->first];
      if (name.empty()) name = named->second;
    } else if (!titled) {
      names.title = line.text;
      titled = true;
    }
  }
  return names;
}

std::string labelAndName(const Election& election, const ElectionNames& names, uint32_t candidate) {
  const std::string label = candidateLabel(election.candidateCount, candidate, LabelForm::bare);
  const std::string& name = names.names[candidate];
  return name.empty() ? label : label + " " + printableText(name);
}
