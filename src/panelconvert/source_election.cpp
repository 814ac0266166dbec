// Helpers shared by the ballot file readers.
#include "panelconvert/source_election.h"

#include <cstdio>

#include "input/char_stream.h"

void endBallotLine(SourceElection& source, uint32_t weight) {
  source.ballotStarts.push_back(source.rankedCandidates.size());
  source.ballotWeights.push_back(weight);
  source.voterCount += weight;
}

std::string quotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
      quoted += code;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool countFitsFile(uint64_t count, uint64_t bytesAvailable, uint64_t bytesPerItem) {
  return count <= bytesAvailable / bytesPerItem;
}
