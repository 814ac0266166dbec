// What both counting programs tell of an election around its result: the
// title, the counts, the warnings, and the frame of the JSON result.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "input/data_file.h"
#include "results/candidate_names.h"
#include "results/count_options.h"
#include "results/data_warnings.h"

struct ResultContext {
  std::string program;
  std::string dataPath;  // as given; "-": standard input
  std::string sha256;    // of the data file's bytes
  ElectionNames names;
  std::vector<DataWarning> warnings;
  unsigned threads = 1;
  double seconds = 0;    // the whole run's wall-clock time, for the JSON result
};

// Reads the election the options name, or the one whose name the console
// gives (the classic run, which calls `onNameEntered` once it has the name);
// returns the SHA-256 of the bytes read.
std::string readCountElection(const CountOptions& options, Election& election,
                              const std::function<void()>& onNameEntered);

ResultContext resultContext(const std::string& program, const std::string& dataPath, std::string sha256,
                            const Election& election, unsigned threads);

// One line each on standard error: "<program>: warning: <message>".
void showWarnings(const ResultContext& context);

// Says on standard error how much work a large count is, before it starts.
void announceLargeCount(const ResultContext& context, uint64_t engineRuns, uint64_t bytes);

// "2 seats", "1 ballot".
std::string countOf(uint64_t count, const std::string& noun);

// The title's line (when there is a title) and the counts line of the summary.
std::string summaryHead(const ResultContext& context, const Election& election, bool withSeats);

// The label, padded to the widest label, and the name.
std::string summaryCandidate(const ResultContext& context, const Election& election, uint32_t candidate);

// The JSON result's first fields: program, version, data file, title,
// candidates, seats (panelpick), ballots, ballot types, warnings, threads,
// run time.
nlohmann::ordered_json resultHead(const ResultContext& context, const Election& election, bool withSeats);

nlohmann::ordered_json candidateJson(const ResultContext& context, const Election& election, uint32_t candidate);

// Compact JSON text; bytes that are not UTF-8 (a name in another encoding)
// become U+FFFD instead of failing the run.
std::string jsonText(const nlohmann::ordered_json& value);

// Writes `head`, then the fields that `writeMore` writes (each starting with
// ","), as one JSON object to `path` ("-": standard output), replacing an
// earlier file only once it is whole.
void writeJsonResult(const std::string& path, const nlohmann::ordered_json& head,
                     const std::function<void(std::FILE*)>& writeMore);
