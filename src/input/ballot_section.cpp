// Ballot sections: the per-character reader, which owns every message, and
// the choice of how a section is read: a character at a time, in batches of
// lines from the buffer, or in chunks on the worker pool.
#include "input/ballot_section.h"

#include <algorithm>

#include "input/ballot_chunks.h"
#include "input/ballot_lines.h"
#include "input/input_error.h"
#include "input/section_reader.h"

// Reads the ballots of a section into ballot types and picks the reading path. readSlowly clears
// the shared row, takes the leading number, lets one of three parsers fill in the ranks and hands
// the row to the sink; all of them advance the same stream, so this order is fixed. Oddities in a
// ballot become notices and reading goes on, while errors end in fail, which throws. Whichever
// path readBallots takes, it finishes by adding the line table's pending repeats to the weights.
void SectionReader::fail(uint64_t line, const std::string& what) const {
  throw InputError(*section.fileName + " line " + std::to_string(line) + ": " + what);
}

void SectionReader::failBallot(uint64_t line, uint32_t ballot, const std::string& what) const {
  fail(line, "ballot " + std::to_string(ballot + 1) + " " + what);
}

// Exactly typeLimit types still pass; the next new one throws.
void SectionReader::checkTypeCount() {
  if (sink.types.ballotTypeCount <= typeLimit) return;
  // As a format-1 ballot is read, the white space behind it is too.
  if (section.ballotFormat == 1) skipWhiteSpace(stream);
  fail(stream.lastLine(), "the ballots of " + std::to_string(section.candidateCount) +
                              " candidates hold more distinct orders than fit in the " +
                              std::to_string(section.limitMiB) + " MiB available");
}

// One ballot a character at a time: what every message comes from.
void SectionReader::readSlowly(uint32_t b) {
  // The row is reused, and the format-2 parsers enter only the candidates a ballot names, so
  // without this reset ranks of the previous ballot would remain.
  std::fill(row.begin(), row.end(), unranked);
  readLeadingNumber(b);
  if (section.ballotFormat == 1) {
    readRankNumbers(b);
  } else if (section.candidateCount <= letterCandidateLimit) {
    readLetterBallot(b);
  } else {
    readNumberBallot(b);
  }
  const uint32_t typesBefore = sink.types.ballotTypeCount;
  sink.add(row.data());
  if (sink.types.ballotTypeCount > typesBefore) checkTypeCount();
}

// Leaves the white space behind the number unread: in format 2 the blank
// after it is part of the ballot line, and a ballot that names nobody must
// not run into the next line.
void SectionReader::readLeadingNumber(uint32_t ballot) {
  const std::optional<ReadInteger> number = readInteger(stream);
  if (number) {
    // The number's value goes no further than this notice, so a leading 5 does not make the ballot
    // count five times.
    if (number->value != 1 || number->outOfRange) sink.notices.leadingNumbers.note(stream.line());
    return;
  }
  if (stream.peek() == CharStream::end) {
    fail(stream.lastLine(), "the file ends after " + std::to_string(ballot) + " of the " +
                                std::to_string(section.ballotCount) + " ballots that \"N\" promises");
  }
  failBallot(stream.line(), ballot, "does not start with a number: found " + describeChar(stream.peek()));
}

void SectionReader::readRankNumbers(uint32_t ballot) {
  // Taken before the rank numbers, since the ballot may run over several lines and the notice
  // names where it began.
  const uint64_t line = stream.line();
  bool ranksAnyone = false;
  for (uint32_t c = 0; c < section.candidateCount; ++c) {
    const std::optional<ReadInteger> number = readInteger(stream);
    if (!number) {
      // Hides the outer line on purpose of the message: it names where reading stopped, not where
      // the ballot began.
      const uint64_t line = stream.peek() == CharStream::end ? stream.lastLine() : stream.line();
      failBallot(line, ballot, "lacks the rank number of candidate " + std::to_string(c + 1) + ": found " +
                                   describeChar(stream.peek()));
    }
    if (number->outOfRange) {
      failBallot(stream.line(), ballot, "gives candidate " + std::to_string(c + 1) + " a rank number out of range");
    }
    row[c] = static_cast<uint32_t>(number->value);
    // A number that converts to the unranked value ranks nobody; a ballot of only such numbers is
    // noted as empty but still reaches the sink.
    ranksAnyone |= row[c] != unranked;
  }
  if (!ranksAnyone) sink.notices.emptyBallots.note(line);
  skipWhiteSpace(stream);
}

// Candidates are entered in the order written: with three candidates, "CA" enters candidate 2,
// then candidate 0.
void SectionReader::readLetterBallot(uint32_t ballot) {
  const uint64_t line = stream.line();
  uint32_t rank = 1;
  bool stray = false;
  for (int c = stream.get(); c != CharStream::end && c != '\n'; c = stream.get()) {
    if (c < 'A' || c > 'Z') {
      // Lower-case letters and digits are skipped with a notice, blanks and punctuation without
      // one.
      stray |= (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      continue;
    }
    const uint32_t candidate = static_cast<uint32_t>(c - 'A');
    if (candidate >= section.candidateCount) {
      failBallot(stream.line(), ballot, std::string("names candidate ") + static_cast<char>(c) + ", but \"C\" is " +
                                            std::to_string(section.candidateCount));
    }
    enterCandidate(candidate, rank);
  }
  noteFormat2Ballot(line, rank, stray);
}

// Both parsers start rank at 1, so a rank still at 1 means that no candidate was entered. A line
// can earn both notices.
void SectionReader::noteFormat2Ballot(uint64_t line, uint32_t rank, bool stray) {
  if (stray) sink.notices.strayCharacters.note(line);
  if (rank == 1) sink.notices.emptyBallots.note(line);
}

void SectionReader::readNumberBallot(uint32_t ballot) {
  const uint64_t firstLine = stream.line();
  const uint32_t candidates = section.candidateCount;
  uint32_t rank = 1;
  // Zero also means that no digits are pending, so repeated blanks and a written 0 enter nobody.
  uint64_t number = 0;
  bool stray = false;
  for (;;) {
    // Read before get(), as consuming a newline may move the stream on to the next line while the
    // number belongs to this one.
    const uint64_t line = stream.line();
    const int c = stream.get();
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<uint64_t>(c - '0');
      // Clamping prevents overflow and keeps the number too large whatever digits follow: with 30
      // candidates, 312 goes 3, 31, then 312 clamped to 31.
      if (number > candidates) number = uint64_t{candidates} + 1;
      continue;
    }
    const bool lineEnds = c == '\n' || c == CharStream::end;
    if (c != ' ' && !lineEnds) {  // neither ends nor resets the number
      // Digits on both sides of such a character join up: "1x2" is read as 12.
      stray |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      continue;
    }
    if (number > candidates) {
      failBallot(line, ballot, "names a candidate above " + std::to_string(candidates) + ", the number of candidates");
    }
    if (number > 0) enterCandidate(static_cast<uint32_t>(number - 1), rank);
    number = 0;
    if (lineEnds) {
      noteFormat2Ballot(firstLine, rank, stray);
      return;
    }
  }
}

void readBallots(CharStream& stream, const BallotSection& section, Election& election, BallotTypeIndex& index) {
  LineTable lines;
  index.byFirstRow = false;  // the line table finds what the row table would
  SectionReader reader(stream, section, {election, index, election.notices}, section.typeLimit);
  LineReader lineReader(reader, lines);
  const uint64_t bytes = stream.readsInRanges() ? stream.rangeEnd() - stream.offset() : 0;
  // With 8 threads, 10 MiB left and a chunkBytes of 4 MiB this gives 2 chunks; with 7 MiB it gives
  // 1, which is read in batches. A stream that cannot be read in ranges has 0 bytes here and is
  // not split.
  const uint64_t chunks = section.chunkBytes != 0 ? std::min<uint64_t>(section.threads, bytes / section.chunkBytes) : 1;
  if (section.byCharacter) {
    for (uint32_t b = 0; b < section.ballotCount; ++b) reader.readSlowly(b);
  } else if (chunks >= 2) {
    readInChunks(section, lineReader, chunks);
  } else {
    lineReader.read(0, section.ballotCount);
  }
  // Until this runs, the weights lack the repeats counted in the table's entries.
  lines.addRepeatsTo(election);
  if (section.scannedBytes != nullptr) *section.scannedBytes += lineReader.scannedBytes;
}
