// An election as a ballot file of another format describes it, before it
// becomes a data file: names, seats and weighted ballot lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Data that converts, though perhaps not as its author meant: how often and
// where first.
struct SourceWarning {
  std::string kind;
  uint64_t count = 0, firstLine = 0;
  std::string message;  // names the file and the line
};

// The data file reader takes its counts as signed 32-bit numbers.
constexpr uint32_t maxDataFileCount = 0x7FFFFFFFu;

struct SourceElection {
  std::string title;
  // Those who stand: a BLT file's withdrawn candidates are no candidates of
  // the election, and only their names are kept, in the file's order.
  uint32_t candidateCount = 0;
  std::vector<std::string> candidateNames, withdrawnNames;
  uint32_t seatCount = 0;  // 0: the file gives none
  uint64_t seatLine = 0;   // where the file gives it
  // Each ballot line as the candidates it ranks (0-based) with their rank
  // numbers; everyone else is unranked. Line k owns the entries from
  // ballotStarts[k] up to ballotStarts[k + 1]. Sparse, so memory follows the
  // size of the source file, not lines times candidates.
  std::vector<uint32_t> rankedCandidates, candidateRanks;
  std::vector<size_t> ballotStarts{0};
  std::vector<uint32_t> ballotWeights;  // voters behind each line
  uint32_t voterCount = 0;              // the sum of ballotWeights
  std::vector<SourceWarning> warnings;
};

// Closes the line whose entries were appended since the last one.
void endBallotLine(SourceElection& source, uint32_t weight);

// Text from the file in double quotes for a message, each control byte
// written as \xHH so that the message stays one line on standard error.
std::string quotedText(std::string_view text);

// What a file can hold bounds its counts before anything is allocated for
// them; a pipe has no size and is taken at its word.
bool countFitsFile(uint64_t count, uint64_t bytesAvailable, uint64_t bytesPerItem);

// A file name's extension without its dot, in lower case: how a ballot
// file's format is told.
std::string lowerCaseExtension(const std::string& path);

// soc, soi, toc or toi.
bool isPreflibType(const std::string& extension);
