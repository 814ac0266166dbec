// The election as read from its data file, and the reader that fills it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/char_stream.h"

// Ranks compare unsigned, so unranked (0xFFFFFFFF) sorts below every real
// rank and two unranked candidates tie.
constexpr uint32_t unranked = 0xFFFFFFFFu;

// Data that counts, though probably not as its author meant: how often it
// occurs and the line of the first occurrence.
struct DataNotice {
  uint64_t count = 0, firstLine = 0;
  void note(uint64_t line) {
    if (count++ == 0) firstLine = line;
  }
};

struct DataNotices {
  DataNotice leadingNumbers;   // ballots whose leading number is not 1
  DataNotice strayCharacters;  // format-2 ballot lines with letters or digits that name nobody
  DataNotice emptyBallots;     // ballots that rank nobody
  DataNotice extraBallots;     // lines after the last ballot that start with a number, as ballots do
};

struct FreeText {
  uint64_t line = 0;
  std::string text;  // an "E" line without its key letter, blanks in front and line end
};

struct Election {
  std::string fileName;                   // as messages name the data file
  uint64_t candidateLine = 0, seatLine = 0;  // where the "C" and "M" in force stand; 0: none given
  uint32_t candidateCount = 0;
  uint32_t ballotCount = 0;
  uint32_t seatCount = 0;                 // panelrank: the place being decided
  std::vector<uint32_t> ballotTypes;      // ballotTypeCount rows of candidateCount ranks, first ballot's as read
  std::vector<uint32_t> ballotTypeWeights;
  uint32_t ballotTypeCount = 0;
  std::vector<FreeText> freeText;  // every "E" line, in file order
  DataNotices notices;             // of the ballot section counted

  const uint32_t* ballotType(uint32_t k) const { return ballotTypes.data() + size_t{k} * candidateCount; }
};

// "<file> line <line>: " as a message starts that names where an entry
// stands; without a line, "<file>: "; nothing for an election not read from a file.
std::string entryPlace(const Election& election, uint64_t line);

// Bounds a reader applies before it allocates; a fuzzer or test may lower them.
struct ReaderLimits {
  uint64_t maxTypeBytes = 0;  // for the ballot types; 0: the machine's physical memory
  // A ballot section in memory or in a large file is read on up to `threads`
  // threads, as many as the count runs on, each taking at least `chunkBytes`
  // of it (0: a few MiB).
  unsigned threads = 1;
  uint64_t chunkBytes = 0;
  // A regular file this large is read in byte ranges (0: 1 MiB), where
  // `threads` lets its section be read in chunks.
  uint64_t chunkedFileBytes = 0;
  bool byCharacter = false;  // every ballot a character at a time: what the other ways must match
  uint64_t* scannedBytes = nullptr;  // adds the bytes the line reading looked at (a test's bound on rescans)
};

// Reads a whole data file from `stream`, merging its ballots into ballot
// types as they are read, so memory grows with the distinct orders, not the
// ballots. `fileName` and line numbers go into every InputError.
// `bytesAvailable` bounds the ballot count a file can hold.
void readElection(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable,
                  Election& election, const ReaderLimits& limits = {});

// The reader over an in-memory text, as a test fixture.
Election electionFromText(std::string_view text, const ReaderLimits& limits = {});

// `observer` sees every byte read (for a digest of the file).
void readElectionFile(const std::string& path, Election& election, const ReaderLimits& limits = {},
                      const std::function<void(std::string_view)>& observer = {});

// The same, where "-" reads standard input (named so in messages).
void readElectionInput(const std::string& path, Election& election, const ReaderLimits& limits = {},
                       const std::function<void(std::string_view)>& observer = {});

// Prints the prompt to `out` and reads one word from `in`, of any length.
std::string askForDataFileName(std::FILE* in, std::FILE* out);
