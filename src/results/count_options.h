// The command line both counting programs share:
//   panelpick [OPTIONS] [DATAFILE]    panelrank [OPTIONS] [DATAFILE]
// Without DATAFILE the program asks for the data file's name, as it always has.
#pragma once

#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sources/ballot_file.h"

struct CountOptions {
  std::string dataFile;    // empty: ask for it on the console; "-": standard input
  std::string reportPath;  // the report file
  std::string jsonPath;    // empty: no JSON result; "-": standard output
  unsigned threads = 0;    // 0: every processor the process may use
  std::optional<bool> progress;  // unset: when standard error is a terminal
  bool quiet = false;
  SourceOptions source;       // a ballot file of another format, counted as its data file
  bool seatsNeeded = true;    // panelrank places every candidate: a ballot file needs no seats
  std::string htmlPath;  // empty: no audit report
  std::string dotPath;   // empty: no graph file (panelpick)
  std::vector<std::string> arguments;  // the command line after the program's name
  // panelpick's: the reason in the summary, every rival in it, panelrank's
  // places beside the result, a tie left open settled by a draw from the seed.
  bool explain = false, explainAll = false, places = false;
  std::optional<std::string> drawSeed;
  // panelpick's shards: --shard K/N evaluates a share of the candidate sets
  // into a shard file; --merge takes the shard files before DATAFILE.
  uint32_t shardIndex = 0, shardCount = 0;  // K of N, K from 1; 0: not a shard
  std::string shardPath;                    // where the shard goes
  std::vector<std::string> shardFiles;      // the shards to merge

  bool classic() const { return dataFile.empty(); }
  bool shard() const { return shardCount != 0; }
  bool merge() const { return !shardFiles.empty(); }
};

// Where shard K of N of a data file goes unless --out says: in the current
// folder, named for the data file without its folder and extension ("stdin"
// for standard input), K as wide as N so that the names sort in shard order:
// votes.shard-03-of-16.
std::string defaultShardPath(const std::string& dataFile, uint32_t shardIndex, uint32_t shardCount);

// Parses the command line. Returns the exit status when the program is to end
// at once: 0 after --help or --version, 2 after one line on standard error
// for a command line that cannot be carried out.
std::optional<int> parseCountOptions(int argc, const char* const* argv, const char* program,
                                     const char* description, const char* defaultReport, CountOptions& options);

// Whether the run writes to standard output: the classic console lines, the
// summary, or the JSON result.
bool writesStandardOutput(const CountOptions& options);

// Whether the console shows the summary and run time of a named data file
// (not with --quiet, nor when the JSON result takes standard output).
bool showsSummary(const CountOptions& options);

bool showsProgress(const CountOptions& options);

// Whether the run writes a JSON result, an audit report or a graph.
bool writesResultFiles(const CountOptions& options);

// The one place where "--threads" left out means every processor the process may use.
unsigned countThreads(const CountOptions& options);

// A counting program's whole life: its command line, then `count` with the
// options; a failure becomes one line on standard error and exit status 1.
int runCountProgram(int argc, const char* const* argv, const char* program, const char* description,
                    const char* defaultReport, const std::function<void(const CountOptions&)>& count);
