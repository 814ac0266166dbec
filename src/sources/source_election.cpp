// Helpers shared by the ballot file readers.
#include "sources/source_election.h"

#include <cstdio>
#include <filesystem>

#include "input/char_stream.h"
#include "input/input_error.h"

void endBallotLine(SourceElection& source, uint32_t weight) {
  // The first start is already 0, so each push is both this line's end and the next line's start;
  // a ballot ranking nobody repeats the previous value.
  source.ballotStarts.push_back(source.rankedCandidates.size());
  source.ballotWeights.push_back(weight);
  source.voterCount += weight;
}

std::string quotedText(std::string_view text) { return "\"" + printableText(text) + "\""; }

bool countFitsFile(uint64_t count, uint64_t bytesAvailable, uint64_t bytesPerItem) {
  // Dividing keeps a huge count from overflowing a product: 10 bytes at 3 each allow 3 items, not
  // 4. bytesPerItem must not be zero.
  return count <= bytesAvailable / bytesPerItem;
}

std::string lowerCaseExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool isPreflibType(const std::string& extension) {
  return extension == "soc" || extension == "soi" || extension == "toc" || extension == "toi";
}
