// What both counting programs tell of an election around its result: the
// title, the counts, the warnings, and the frame of the JSON result.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "input/data_file.h"
#include "input/report_file.h"
#include "results/candidate_names.h"
#include "results/count_options.h"
#include "results/data_warnings.h"
#include "results/progress.h"
#include "results/run_clock.h"

struct ResultContext {
  std::string program;
  std::string dataPath;  // as given; "-": standard input
  std::string sha256;    // of the data file's bytes (a ballot file's own bytes)
  std::string format = "data";  // the file's format: data, or a ballot file's
  ElectionNames names;
  std::vector<DataWarning> warnings;
  unsigned threads = 1;
  double seconds = 0;    // the whole run's wall-clock time, for the JSON result
};

// What was read besides the election.
struct CountInput {
  std::string sha256;  // of the bytes read
  std::string format = "data";
  std::vector<DataWarning> warnings;  // a ballot file's, as its reader gave them
};

// Reads the election the options name, or in the classic run the one whose
// name the console gives, calling `onNameEntered` once the name is known. A
// ballot file of another format is converted in memory to the data file
// panelconvert writes of it, and that is read. A large file is read on
// `threads`. Refuses, before reading, a data file that is one of the options'
// outputs: UsageError for a named data file, InputError for a typed name.
CountInput readCountElection(const CountOptions& options, unsigned threads, Election& election,
                             const std::function<void()>& onNameEntered);

// The context of an election's result: its names and warnings among them.
ResultContext resultContext(const std::string& program, const std::string& dataPath, std::string sha256,
                            const Election& election, unsigned threads);

// What a program's count needs of its election before it starts.
struct CountLimits {
  void (*checkSizes)(const Election&);  // throws InputError for an election it cannot count
  uint64_t (*engineRuns)(const Election&);
  uint64_t (*smallestReport)(const Election&);  // bytes
};

// The election, read and named, and what the count keeps of its start.
struct CountStart {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  Election election;
  RunClock clock;  // from the moment the data file is named
  ResultContext context;
  ProgressLine progress;
};

// What both programs do before they count: read the election
// (readCountElection), refusing first, once the data file is named, outputs
// that are one file, that cannot be written or that are the data file, and
// claiming the report (refused while another count writes it); then check
// its sizes, show its warnings, refuse outputs that cannot fit where they go
// and say how large a large count is.
void startCount(const CountOptions& options, const std::string& program, const CountLimits& limits,
                ReportFile& report, CountStart& start);

// The whole run's wall-clock time so far, for the JSON result.
double secondsSince(const CountStart& start);

// How a program's count ends, once its report holds all but the run-time line.
struct CountEnd {
  std::string console;  // the classic run's result lines, or the summary; empty for none
  // panelpick's report, and its classic console, end with the classic run-time line.
  bool classicRuntimeLine = false;
  // The JSON result but for what writeJson writes as it goes; what the audit
  // report shows.
  std::function<nlohmann::ordered_json(const ResultContext& context)> result;
  std::function<void(const std::string& path, const nlohmann::ordered_json& result)> writeJson;
  std::string (*drawPicture)(const std::string& dot) = nullptr;  // the audit report's picture; null: none
};

// Stops the clock, ends and closes the report, then shows the console text
// and the time (the classic line in the classic run; "counted in 0.71 s on
// 15 processors" with a summary) and writes the result files asked for: the
// graph, the audit report and the JSON result, which lists the files written
// before it with their digests.
void finishCount(const CountOptions& options, CountStart& start, ReportFile& report, const CountEnd& end);

// "counted in 0.71 s on 15 processors" and a line break.
std::string countedLine(double seconds, unsigned threads);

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
