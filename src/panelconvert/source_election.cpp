// Helpers shared by the ballot file readers.
#include "panelconvert/source_election.h"

#include <cstdio>

#include "input/char_stream.h"
#include "input/input_error.h"

// Ballots lie end to end in rankedCandidates: a reader appends a line's candidates first, then
// calls endBallotLine, which records where they stop and the next line starts.
void endBallotLine(SourceElection& source, uint32_t weight) {
  source.ballotStarts.push_back(source.rankedCandidates.size());
  source.ballotWeights.push_back(weight);
  source.voterCount += weight;
}

std::string quotedText(std::string_view text) { return "\"" + printableText(text) + "\""; }

// Divides because count * bytesPerItem could overflow: 10 bytes at 3 per item allow 3 items.
// bytesPerItem must not be 0.
bool countFitsFile(uint64_t count, uint64_t bytesAvailable, uint64_t bytesPerItem) {
  return count <= bytesAvailable / bytesPerItem;
}
