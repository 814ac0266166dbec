// The per-character reading of one ballot: what every faster way of reading
// a ballot section falls back on wherever a ballot is not plain, and what
// says every message about a ballot. Shared by the ballot section's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/ballot_section.h"
#include "input/ballot_types.h"
#include "input/char_stream.h"
#include "input/data_file.h"

constexpr uint32_t letterCandidateLimit = 26;

// Where ballots merge: the types (the election's or a chunk's own), their
// index and the notices.
struct TypeSink {
  Election& types;
  BallotTypeIndex& index;
  DataNotices& notices;
  bool mergedLater = false;  // each new line its own type: a chunk's, merged with the others' later

  uint32_t add(const uint32_t* row) {
    return mergedLater ? appendBallot(index, types, row) : addBallot(index, types, row);
  }
};

// Reads ballots a character at a time from a stream into a sink; its errors
// are the data file's.
struct SectionReader {
  SectionReader(CharStream& stream, const BallotSection& section, TypeSink sink, uint64_t typeLimit)
      : stream(stream), section(section), sink(sink), typeLimit(typeLimit), row(section.candidateCount) {}

  CharStream& stream;
  const BallotSection& section;
  TypeSink sink;
  uint64_t typeLimit;
  std::vector<uint32_t> row;  // the ballot being read

  [[noreturn]] void fail(uint64_t line, const std::string& what) const;
  [[noreturn]] void failBallot(uint64_t line, uint32_t ballot, const std::string& what) const;

  // Fails when the types have grown beyond the limit.
  void checkTypeCount();

  // Ballot `b` (0-based), from the stream's position, into the sink.
  void readSlowly(uint32_t b);

  // Naming a candidate again lifts everyone named since its first mention up
  // to its rank: that is how a tie is written.
  void enterCandidate(uint32_t candidate, uint32_t& rank) {
    if (row[candidate] == unranked) {
      row[candidate] = rank;
    } else {
      const uint32_t tied = row[candidate];
      for (uint32_t& r : row) {
        if (r > tied && r != unranked) r = tied;
      }
    }
    ++rank;
  }

 private:
  void readLeadingNumber(uint32_t ballot);
  void readRankNumbers(uint32_t ballot);
  void readLetterBallot(uint32_t ballot);
  void readNumberBallot(uint32_t ballot);
  void noteFormat2Ballot(uint64_t line, uint32_t rank, bool stray);
};
