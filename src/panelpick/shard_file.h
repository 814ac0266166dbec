// Shards: a count's candidate sets cut into contiguous ranges whose engine
// runs are done on their own (another process, another machine), each kept
// in a shard file, and their merge into the strength table of the whole
// count, the same to the bit as one process gives.
//
// A shard file is a short text header, one 16-byte record per engine run and
// a checksum line:
//   panelpick shard 1
//   version 1.1.0
//   data <SHA-256 of the data file>
//   candidates 30
//   seats 5
//   shard 3 of 8
//   sets 88974 133461          (0-based, the second one past the last)
//   <records: the strength's IEEE 754 bits, the first refinement budget
//    (0: the run did not refine) and the refinement steps, little-endian,
//    set by set and member by member>
//   checksum <SHA-256 of every byte before this line>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ordered_runs.h"
#include "panelpick/pick_run.h"

struct ShardHeader {
  std::string version = PANEL_VERSION;  // of the program that computed it
  std::string dataSha256;
  uint32_t candidateCount = 0, seatCount = 0;
  uint32_t shardIndex = 0, shardCount = 0;  // shard K of N, K from 1
  uint32_t firstSet = 0, endSet = 0;        // candidate sets [firstSet, endSet)
};

// Shard K of N (K from 1) of `setCount` candidate sets: contiguous ranges in
// set order whose sizes differ by at most one set, so their engine runs (one
// per member of each set) by at most one set's.
struct SetRange {
  uint32_t first = 0, end = 0;
};
SetRange shardRange(uint32_t setCount, uint32_t shardIndex, uint32_t shardCount);

// The header of shard K of N of the election whose data file has digest
// `dataSha256`.
ShardHeader shardHeader(const Election& election, const std::string& dataSha256, uint32_t shardIndex,
                        uint32_t shardCount);

// "shard 3 of 8: sets 101 to 200 of 800, 700 engine runs": what a shard holds, for the console.
std::string shardSummary(const ShardHeader& header);

// What the file of a shard with this header takes.
uint64_t shardFileBytes(const ShardHeader& header);

// Writes the shard through a temporary file put in its place once whole.
// Throws ReportError.
void writeShardFile(const std::string& path, const ShardHeader& header, const std::vector<RunResult>& runs);

// Fills run's strength table from the shard files: each must be intact, from
// this build and from the data file of digest `dataSha256`, and together they
// must hold every candidate set once, else InputError names the damaged,
// foreign, missing or overlapping shard and nothing is filled. Their runs join
// the sequence as one process would have done them, the few that entered
// with another refinement budget done again here. Returns how many were.
uint64_t mergeShards(PickRun& run, const Election& election, const std::string& dataSha256,
                     const std::vector<std::string>& paths);
