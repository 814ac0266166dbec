// Reads a BLT ballot file.
#pragma once

#include <cstdint>
#include <string>

#include "input/char_stream.h"
#include "sources/source_election.h"

// "candidates seats", optional withdrawn candidates as negative numbers,
// ballots "weight c1 c2 ... 0" with "=" and "( )" for equal ranks and "-"
// for a skipped rank, a lone 0, then the quoted names and the quoted title;
// "#" starts a comment. Withdrawn candidates leave the election: the others
// are numbered anew, and every ballot drops them. Throws InputError naming
// `fileName` and the line of the fault.
SourceElection readBlt(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable);
