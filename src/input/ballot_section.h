// Reading one ballot section of a data file into ballot types: whole lines
// at a time from the stream's buffer (ballot_lines), the per-character
// reading wherever a ballot is not plain (section_reader), and a large
// section read in chunks on a worker pool whose types are merged in order
// (ballot_chunks).
#pragma once

#include <cstdint>
#include <string>

#include "input/ballot_types.h"
#include "input/char_stream.h"
#include "input/data_file.h"

struct BallotSection {
  const std::string* fileName = nullptr;  // as messages name the data file
  uint32_t candidateCount = 0, ballotCount = 0;
  int64_t ballotFormat = 0;  // 1 or 2
  uint64_t typeLimit = 0;    // more ballot types than this do not fit in memory
  uint64_t limitMiB = 0;     // the memory that limit comes from, as its message says it
  unsigned threads = 1;      // the processors the section may be read on
  uint64_t chunkBytes = 0;   // the least a thread's share of the section must be
  bool byCharacter = false;
  uint64_t* scannedBytes = nullptr;  // as ReaderLimits has it
};

// Reads the section's ballots from the stream, which stands on the line
// after the "B", into the election's types and notices (both started empty
// by the caller). Throws InputError as the ballot that fails it is read.
void readBallots(CharStream& stream, const BallotSection& section, Election& election, BallotTypeIndex& index);
