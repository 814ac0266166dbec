// Reads a BLT ballot file.
#pragma once

#include <cstdint>
#include <string>

#include "input/char_stream.h"
#include "sources/source_election.h"
#include "sources/source_problems.h"

struct BltOptions {
  bool titleFirst = false;  // the title stands before the names, not after them
};

// "candidates seats", optional withdrawn candidates as negative numbers,
// ballots "weight c1 c2 ... 0" with "=" and "( )" for equal ranks and "-"
// for a skipped rank, a lone 0, then the candidates' names and the title;
// "#" starts a comment and commas before the names are separators. Each
// name and the title is either in double quotes ("" for one quote) or runs
// unquoted to the end of its line; text that is not UTF-8 is read as
// Windows-1252, with a warning. A file whose ballots lack their closing 0s
// is read with each line one ballot, and the lone 0 may be missing where the
// names start. Withdrawn candidates leave the election: the others are
// numbered anew, and every ballot drops them.
//
// Without `problems`, throws InputError naming `fileName` and the line of
// the first fault. With it, every faulty ballot is noted there and passed
// over, a fault that stops the reading goes into its `fatal`, and what was
// read up to then is returned.
SourceElection readBlt(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable,
                       const BltOptions& options = {}, SourceProblems* problems = nullptr);

// Text as UTF-8: unchanged when it is UTF-8 already, else each byte read as
// Windows-1252. False when it had to be read so.
bool textAsUtf8(std::string& text);
