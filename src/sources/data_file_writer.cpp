// The data file writer.
#include "sources/data_file_writer.h"

#include <cinttypes>

#include "input/candidate_labels.h"
#include "input/data_file.h"
#include "input/input_error.h"

// Puts one space for each control character and for each of the Unicode line breaks U+0085, U+2028
// and U+2029, whose two or three UTF-8 bytes are skipped together. Other bytes pass unchanged. CR
// LF becomes two spaces, as each is replaced on its own.
std::string singleLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      line.push_back(' ');
    } else if (text.substr(i, 2) == "\xC2\x85") {  // next line
      line.push_back(' ');
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      line.push_back(' ');
      i += 2;
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return line;
}

namespace {

void writeTextLine(std::FILE* out, std::string_view head, std::string_view text) {
  // An empty text leaves the head alone, with no blank after it.
  const std::string line = text.empty() ? std::string(head) : std::string(head) + " " + singleLineText(text);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace

void writeDataFile(std::FILE* out, const SourceElection& source, uint32_t seatCount) {
  const uint32_t candidates = source.candidateCount;
  // M is the seatCount argument, which may differ from the source's own.
  std::fprintf(out, "C %" PRIu32 "\nN %" PRIu32 "\nM %" PRIu32 "\nF 1\n", candidates, source.voterCount, seatCount);
  writeTextLine(out, "E", source.title);
  for (uint32_t c = 0; c < candidates; ++c) {
    writeTextLine(out, "E " + candidateLabel(candidates, c, LabelForm::bare), source.candidateNames[c]);
  }
  // A lower-case word first, which no candidate label is, so that the line
  // never reads as a candidate's name line.
  if (!source.withdrawnNames.empty()) {
    std::string names = source.withdrawnNames[0];
    for (size_t w = 1; w < source.withdrawnNames.size(); ++w) names += ", " + source.withdrawnNames[w];
    writeTextLine(out, "E withdrawn:", names);
  }
  std::fputs("B\n", out);
  // Holds unranked for every candidate between ballots. Each ballot fills in its own entries and
  // afterwards resets just those, which spares clearing the whole list each time.
  std::vector<uint32_t> ranks(candidates, unranked);
  std::string line;
  for (size_t k = 0; k < source.ballotWeights.size(); ++k) {
    // Ballot k ends where the next one starts, so ballotStarts needs one entry more than
    // ballotWeights.
    const size_t first = source.ballotStarts[k], last = source.ballotStarts[k + 1];
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = source.candidateRanks[e];
    // With three candidates, the first at rank 1 and the third at rank 2, the line is "1 1 -1 2".
    // Its leading 1 stays the same for heavier ballots, which are written as repeated lines.
    line = "1";
    for (uint32_t c = 0; c < candidates; ++c) {
      line += ' ';
      line += ranks[c] == unranked ? "-1" : std::to_string(ranks[c]);
    }
    line += '\n';
    // A weight is that many voters with this ballot.
    for (uint32_t w = 0; w < source.ballotWeights[k]; ++w) std::fwrite(line.data(), 1, line.size(), out);
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = unranked;
  }
}
