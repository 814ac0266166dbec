// A large ballot section read in chunks of its byte ranges on a worker pool.
#pragma once

#include <cstddef>

#include "input/ballot_lines.h"

// Reads the section from `inOrder`'s stream (one that reads in ranges) in chunks on up to
// `threadCount` threads, `inOrder` reading the first chunk and every chunk
// that cannot stand alone.
void readInChunks(const BallotSection& section, LineReader& inOrder, size_t threadCount);
