/*
 * Carries a count from its input to its written results, around the counting itself. startCount
 * reads the election through readCountElection, fills the context that later output draws on, and
 * checks that the report has room. finishCount stops the clock, closes the report, prints the
 * console text and writes the result files. The other public functions build summary lines and
 * JSON from that same context. Election, context and clocks travel in CountStart, so startCount
 * has to run before finishCount.
 */
#include "results/count_result.h"

#include <algorithm>
#include <optional>

#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "input/output_file.h"
#include "results/audit_files.h"
#include "results/sha256.h"
#include "sources/ballot_file.h"

namespace {

// From this many engine runs on, startCount prints a note on standard error; it does not stop the
// count.
constexpr uint64_t largeCountRuns = 1'000'000;

}  // namespace

namespace {

SourceFormat countedFormat(const CountOptions& options) {
  if (options.classic()) return SourceFormat::data;
  const bool standardInput = options.dataFile == "-";
  // Standard input is a data file unless --format says otherwise: it cannot be looked at first.
  if (standardInput && options.source.formatName.empty()) return SourceFormat::data;
  // Looks at the file's first bytes, so this opens the file before it is read in full. Where no
  // format can be chosen, the file is treated as a data file and the data file reader has to judge
  // it.
  const std::optional<SourceFormat> format =
      chooseSourceFormat(options.source, options.dataFile, firstBytesOf(options.dataFile));
  return format.value_or(SourceFormat::data);
}

// The ballot file as panelconvert reads it, then its data file's text.
std::string convertedText(const CountOptions& options, SourceFormat format, Sha256& digest,
                          std::vector<DataWarning>& warnings) {
  // The digest is fed with the ballot file's own bytes, not with the converted text, so it can be
  // compared with a digest of the file the user named.
  SourceElection source = readBallotFile(options.dataFile, format, options.source,
                                         [&](std::string_view bytes) { digest.add(bytes); });
  // One seat is filled in only when the program needs none and neither the options nor the file
  // gives a number. For panelpick the count stays 0 here and is left to completeForDataFile.
  if (!options.seatsNeeded && options.source.seatCount == 0 && source.seatCount == 0) source.seatCount = 1;
  const std::string fileName = options.dataFile == "-" ? "standard input" : options.dataFile;
  const uint32_t seats = completeForDataFile(source, options.source, options.dataFile, fileName);
  for (const SourceWarning& warning : source.warnings) {
    warnings.push_back({warning.kind, warning.count, warning.firstLine, warning.message});
  }
  return dataFileBytes(source, seats);
}

// What a count writes besides the console, as its messages name it.
struct CountOutput {
  std::string what, path, option;
};

// Lists the outputs that have a path of their own. A JSON result on standard output is left out,
// as is a report whose path is empty, which is how a shard run looks. Both refusal checks below go
// through this list, so a new kind of output has to be added here to be covered.
std::vector<CountOutput> countOutputs(const CountOptions& options) {
  std::vector<CountOutput> outputs;
  if (!options.reportPath.empty()) outputs.push_back({"the report file", options.reportPath, "--report"});
  if (!options.jsonPath.empty() && options.jsonPath != "-") {
    outputs.push_back({"the JSON result", options.jsonPath, "--json"});
  }
  if (!options.shardPath.empty()) outputs.push_back({"the shard file", options.shardPath, "--out"});
  if (!options.htmlPath.empty()) outputs.push_back({"the audit report", options.htmlPath, "--html"});
  if (!options.dotPath.empty()) outputs.push_back({"the graph", options.dotPath, "--dot"});
  return outputs;
}

// Writing an output that is the data file would lose the ballots: refused,
// whatever names lead to it, before the file is read. A data file named on
// the command line makes it a wrong command line; a typed name, a data
// file that cannot be counted.
void refuseOutputsOverData(const CountOptions& options, const std::string& dataPath) {
  // The shards a merge reads are lost the same way.
  for (const std::string& shard : options.shardFiles) {
    // Files are compared by identity, not by path, so that two spellings of one path or a link are
    // recognized as the same file.
    const std::optional<FileIdentity> input = identifyInput(shard);
    for (const CountOutput& output : countOutputs(options)) {
      if (!input || !sameFile(input, identifyFile(output.path))) continue;
      throw UsageError(output.what + " " + printableText(output.path) + " is the shard file " + printableText(shard) +
                       ": give " + output.option + " another path");
    }
  }
  const std::optional<FileIdentity> data = identifyInput(dataPath);
  // Without an identity there is nothing to compare the outputs with.
  if (!data) return;
  for (const CountOutput& output : countOutputs(options)) {
    if (!sameFile(data, identifyFile(output.path))) continue;
    const std::string named = output.what + " " + printableText(output.path);
    if (options.classic()) {
      throw InputError("the data file " + printableText(dataPath) + " is " + named +
                       ", which the count writes: name another data file, or give " + output.option +
                       " another path");
    }
    const std::string dataFile = dataPath == "-" ? "on standard input" : printableText(dataPath);
    throw UsageError(named + " is the data file " + dataFile + ": give " + output.option + " another path");
  }
}

// Two outputs that are one file would overwrite each other.
void refuseSharedOutputs(const CountOptions& options) {
  const std::vector<CountOutput> outputs = countOutputs(options);
  for (size_t a = 0; a < outputs.size(); ++a) {
    // Starting at a + 1 visits each pair once and never compares an output with itself. The
    // message asks for another path for the later one of the two.
    for (size_t b = a + 1; b < outputs.size(); ++b) {
      if (!sameFile(identifyFile(outputs[a].path), identifyFile(outputs[b].path))) continue;
      throw UsageError(outputs[b].what + " " + printableText(outputs[b].path) + " and " + outputs[a].what + " " +
                       printableText(outputs[a].path) + " are one file: give " + outputs[b].option +
                       " another path");
    }
  }
}

}  // namespace

// Reads the election in one of three ways and returns the digest, the format name and the
// conversion's warnings. onNameEntered is called once the file's name is known and before the
// ballots are read; what it throws ends the read before it starts.
CountInput readCountElection(const CountOptions& options, unsigned threads, Election& election,
                             const std::function<void()>& onNameEntered) {
  Sha256 digest;
  const auto observer = [&](std::string_view bytes) { digest.add(bytes); };
  ReaderLimits limits;
  limits.threads = threads;
  CountInput input;
  const SourceFormat format = countedFormat(options);
  if (options.classic()) {
    const std::string name = askForDataFileName(stdin, stdout);
    onNameEntered();
    refuseOutputsOverData(options, name);
    readElectionFile(name, election, limits, observer);
  } else if (format == SourceFormat::data) {
    // The refusal comes before onNameEntered because that callback claims the report file, and the
    // report could be the very file that holds the ballots.
    refuseOutputsOverData(options, options.dataFile);
    onNameEntered();
    readElectionInput(options.dataFile, election, observer, limits);
  } else {
    refuseOutputsOverData(options, options.dataFile);
    onNameEntered();
    // The converted text goes through the same reader as a data file, so a converted election
    // meets the same checks. The observer is not passed on here: convertedText has already fed the
    // digest, and the generated text must not be added to it.
    const std::string text = convertedText(options, format, digest, input.warnings);
    CharStream stream(text);
    const std::string fileName = options.dataFile == "-" ? "standard input" : options.dataFile;
    readElection(stream, fileName + " (as its data file)", text.size(), election, limits);
    input.format = sourceFormatName(format);
  }
  // Taken only after a branch has finished, when the bytes have gone through the digest.
  input.sha256 = digest.hex();
  return input;
}

ResultContext resultContext(const std::string& program, const std::string& dataPath, std::string sha256,
                            const Election& election, unsigned threads) {
  ResultContext context;
  context.program = program;
  context.dataPath = dataPath;
  context.sha256 = std::move(sha256);
  // The names come first because dataWarnings takes them as an argument.
  context.names = nameCandidates(election);
  context.warnings = dataWarnings(election, context.names);
  context.threads = threads;
  return context;
}

void startCount(const CountOptions& options, const std::string& program, const CountLimits& limits,
                ReportFile& report, CountStart& start) {
  Election& election = start.election;
  const unsigned threads = countThreads(options);
  // The classic run's console starts with its prompt whatever follows.
  CountInput input = readCountElection(options, threads, election, [&] {
    // Runs after the name is known, so the time a classic user spends at the prompt is not
    // counted.
    startRunClock(start.clock);
    // The checks that can refuse a path come before claimReport, so a run turned down by one of
    // them has not yet touched the report. All of this happens before the ballots are read, which
    // spares the user a long read that ends in an unusable path.
    refuseSharedOutputs(options);
    if (!options.jsonPath.empty() && options.jsonPath != "-") checkReplaceable(options.jsonPath);
    for (const std::string* path : {&options.shardPath, &options.htmlPath, &options.dotPath}) {
      if (!path->empty()) checkReplaceable(*path);
    }
    if (!report.path.empty()) claimReport(report);
  });
  // Sizes are known only after the read, and the limits have to hold before the estimates below
  // are worked out from them.
  limits.checkSizes(election);
  ResultContext& context = start.context;
  context = resultContext(program, options.classic() ? election.fileName : options.dataFile, input.sha256, election,
                          threads);
  context.format = input.format;
  // Warnings from converting the ballot file go in front of those about the data file, so both
  // reach standard error and the JSON result in that order.
  context.warnings.insert(context.warnings.begin(), input.warnings.begin(), input.warnings.end());
  for (const DataWarning& warning : context.warnings) {
    // Standard error keeps the warnings apart from a JSON result written to standard output.
    std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), warning.message.c_str());
  }
  start.progress.enabled = showsProgress(options);
  if (report.path.empty()) return;  // a shard: its own file is checked where its size is known
  const uint64_t reportBytes = limits.smallestReport(election);
  checkReportRoom(report, reportBytes);
  // The JSON result holds every line of the report, each value in at least
  // three characters ("0.0") where the report prints nine (" 0.000000"):
  // at least a third of the report's bytes.
  if (!options.jsonPath.empty() && options.jsonPath != "-") {
    // A report of at least 9,000,000 bytes asks for room for 3,000,000 bytes of JSON.
    checkRoom(options.jsonPath, reportBytes / 3, "the JSON result " + printableText(options.jsonPath), false);
  }
  const uint64_t engineRuns = limits.engineRuns(election);
  if (engineRuns >= largeCountRuns) {
    // The shift turns bytes into whole MiB and rounds down: 5,767,168 bytes, which is 5.5 MiB,
    // prints as 5, so "at least" stays true.
    std::fprintf(stderr, "%s: a large count: %llu engine runs, a report of at least %llu MiB\n", program.c_str(),
                 static_cast<unsigned long long>(engineRuns), static_cast<unsigned long long>(reportBytes >> 20));
  }
}

double secondsSince(const CountStart& start) {
  // The steady clock does not jump when the system's time is set, so the difference cannot turn
  // negative.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start.started).count();
}

// Ends a run in a fixed order: clock, report, console, result files. The runtime line is made
// once, so the report and the classic console show the same figure.
void finishCount(const CountOptions& options, CountStart& start, ReportFile& report, const CountEnd& end) {
  stopRunClock(start.clock);
  const std::string classicLine = runtimeLine(start.clock);
  if (end.classicRuntimeLine) appendReport(report, "\n%s", classicLine.c_str());
  // The report is closed before the result appears on the console, so an error thrown here leaves
  // no result shown that the report lacks. It also has to be closed before addReportFile below
  // works from its path.
  closeReport(report);
  std::fputs(end.console.c_str(), stdout);
  if (options.classic()) {
    if (end.classicRuntimeLine) std::fputs(classicLine.c_str(), stdout);
  } else if (showsSummary(options)) {
    std::fputs(countedLine(secondsSince(start), start.context.threads).c_str(), stdout);
  }
  if (writesResultFiles(options)) {
    // Set before end.result is called, because resultHead copies the seconds out of the context.
    start.context.seconds = secondsSince(start);
    // Built even when only the audit report or the graph was asked for, since both are written
    // from this JSON value; the JSON file itself stays optional.
    nlohmann::ordered_json result = end.result(start.context);
    addReportFile(result, report.path, end.classicRuntimeLine);
    writeAuditFiles(options, result, end.drawPicture);
    if (!options.jsonPath.empty()) end.writeJson(options.jsonPath, result);
  }
}

std::string countedLine(double seconds, unsigned threads) {
  char line[96];
  // snprintf cuts at the buffer's size instead of running past it. For 1.234 seconds and 8 threads
  // the line reads "counted in 1.23 s on 8 processors".
  std::snprintf(line, sizeof line, "counted in %.2f s on %s\n", seconds, countOf(threads, "processor").c_str());
  return line;
}

std::string countOf(uint64_t count, const std::string& noun) {
  // Adds a plain "s" for any count but 1, so 0 gives "0 seats"; a noun with an irregular plural
  // does not fit.
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string summaryHead(const ResultContext& context, const Election& election, bool withSeats) {
  std::string head;
  if (!context.names.title.empty()) head += printableText(context.names.title) + "\n";
  head += countOf(election.candidateCount, "candidate") + ", ";
  if (withSeats) head += countOf(election.seatCount, "seat") + ", ";
  // A full line reads "3 candidates, 1 seat, 12 ballots, 5 ballot types"; `withSeats` false leaves
  // out the seat part.
  head += countOf(election.ballotCount, "ballot") + ", " + countOf(election.ballotTypeCount, "ballot type") + "\n";
  return head;
}

std::string summaryCandidate(const ResultContext& context, const Election& election, uint32_t candidate) {
  // The last candidate's label sets the column width: with 120 candidates it has three characters,
  // so "7" is padded to three before the two blanks and the name. There must be at least one
  // candidate, or the index would wrap.
  const size_t width = candidateLabel(election.candidateCount, election.candidateCount - 1, LabelForm::bare).size();
  std::string label = candidateLabel(election.candidateCount, candidate, LabelForm::bare);
  label.resize(std::max(width, label.size()), ' ');
  const std::string& name = context.names.names[candidate];
  return name.empty() ? label : label + "  " + printableText(name);
}

nlohmann::ordered_json candidateJson(const ResultContext& context, const Election& election, uint32_t candidate) {
  nlohmann::ordered_json entry;
  entry["label"] = candidateLabel(election.candidateCount, candidate, LabelForm::bare);
  const std::string& name = context.names.names[candidate];
  // A candidate without a name gets null and keeps the key, so each entry has the same fields. The
  // name goes in without printableText, as JSON does its own escaping.
  entry["name"] = name.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(name);
  return entry;
}

// ordered_json keeps the order of insertion, so the order of the assignments here is the order of
// the fields in the output; moving one changes the file's bytes.
nlohmann::ordered_json resultHead(const ResultContext& context, const Election& election, bool withSeats) {
  nlohmann::ordered_json head;
  head["program"] = context.program;
  head["version"] = PANEL_VERSION;
  head["dataFile"] = {{"path", context.dataPath}, {"sha256", context.sha256}, {"format", context.format}};
  head["title"] = context.names.title.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(context.names.title);
  nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
  for (uint32_t c = 0; c < election.candidateCount; ++c) candidates.push_back(candidateJson(context, election, c));
  head["candidates"] = std::move(candidates);
  if (withSeats) head["seats"] = election.seatCount;
  head["ballots"] = election.ballotCount;
  head["ballotTypes"] = election.ballotTypeCount;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const DataWarning& warning : context.warnings) {
    nlohmann::ordered_json entry;
    entry["kind"] = warning.kind;
    entry["count"] = warning.count;
    entry["firstLine"] = warning.firstLine == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(warning.firstLine);
    entry["message"] = warning.message;
    warnings.push_back(std::move(entry));
  }
  head["warnings"] = std::move(warnings);
  head["threads"] = context.threads;
  head["runtimeSeconds"] = context.seconds;
  return head;
}

std::string jsonText(const nlohmann::ordered_json& value) {
  // An indent of -1 puts everything on one line, and non-ASCII characters stay as they are. Bytes
  // that are not valid UTF-8, which a name from the data file may hold, become the replacement
  // character; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Writes `head` as an object left open, lets writeMore add fields, then closes it. `head` must be
// an object with at least one field, and what writeMore writes has to begin with a comma: {"a":1}
// is cut to {"a":1 and continues with ,"b":2 before the brace. Writing nothing more also gives
// valid JSON.
void writeJsonResult(const std::string& path, const nlohmann::ordered_json& head,
                     const std::function<void(std::FILE*)>& writeMore) {
  std::string text = jsonText(head);
  text.pop_back();  // the closing brace, written after the fields that follow
  const auto write = [&](std::FILE* out) {
    // fputs stops at a null byte, but the text holds none: JSON escapes control characters inside
    // strings.
    std::fputs(text.c_str(), out);
    writeMore(out);
    std::fputs("}\n", out);
  };
  if (path == "-") {
    writeStandardOutput(write);
  } else {
    writeFileReplacing(path, write);
  }
}
