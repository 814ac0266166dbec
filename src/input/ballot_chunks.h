// A large ballot section in memory read in chunks on a worker pool.
#pragma once

#include <cstddef>

#include "input/ballot_lines.h"

// Reads the section from `inOrder`'s stream (in memory) in up to `chunkCount`
// chunks, `inOrder` reading the first and every chunk that cannot stand alone.
void readInChunks(const BallotSection& section, LineReader& inOrder, size_t chunkCount);
