#include "results/count_result.h"

#include <algorithm>

#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "input/output_file.h"
#include "results/sha256.h"

namespace {

constexpr uint64_t largeCountRuns = 1'000'000;

}  // namespace

std::string readCountElection(const CountOptions& options, Election& election,
                              const std::function<void()>& onNameEntered) {
  Sha256 digest;
  const auto observer = [&](std::string_view bytes) { digest.add(bytes); };
  ReaderLimits limits;
  limits.threads = options.threads;  // 0: as many as the count's
  if (options.classic()) {
    readDataFile(election, onNameEntered, observer, limits);
  } else {
    onNameEntered();
    readElectionInput(options.dataFile, election, observer, limits);
  }
  return digest.hex();
}

ResultContext resultContext(const std::string& program, const std::string& dataPath, std::string sha256,
                            const Election& election, unsigned threads) {
  ResultContext context;
  context.program = program;
  context.dataPath = dataPath;
  context.sha256 = std::move(sha256);
  context.names = nameCandidates(election);
  context.warnings = dataWarnings(election, context.names);
  context.threads = threads;
  return context;
}

void startCount(const CountOptions& options, const std::string& program, const CountLimits& limits,
                const ReportFile& report, CountStart& start) {
  Election& election = start.election;
  const std::string digest = readCountElection(options, election, [&] { startRunClock(start.clock); });
  limits.checkSizes(election);
  ResultContext& context = start.context;
  context = resultContext(program, options.classic() ? election.fileName : options.dataFile, digest, election,
                          countThreads(options));
  for (const DataWarning& warning : context.warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), warning.message.c_str());
  }
  const uint64_t reportBytes = limits.smallestReport(election);
  checkReportRoom(report, reportBytes);
  const uint64_t engineRuns = limits.engineRuns(election);
  if (engineRuns >= largeCountRuns) {
    std::fprintf(stderr, "%s: a large count: %llu engine runs, a report of at least %llu MiB\n", program.c_str(),
                 static_cast<unsigned long long>(engineRuns), static_cast<unsigned long long>(reportBytes >> 20));
  }
  start.progress.enabled = showsProgress(options);
}

double secondsSince(const CountStart& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start.started).count();
}

void finishCount(const CountOptions& options, CountStart& start, ReportFile& report, const CountEnd& end) {
  stopRunClock(start.clock);
  const std::string classicLine = runtimeLine(start.clock);
  if (end.classicRuntimeLine) appendReport(report, "\n%s", classicLine.c_str());
  closeReport(report);
  std::fputs(end.console.c_str(), stdout);
  if (options.classic()) {
    if (end.classicRuntimeLine) std::fputs(classicLine.c_str(), stdout);
  } else if (showsSummary(options)) {
    std::fputs(countedLine(secondsSince(start), start.context.threads).c_str(), stdout);
  }
  if (!options.jsonPath.empty()) {
    start.context.seconds = secondsSince(start);
    end.writeJson(options.jsonPath, start.context);
  }
}

std::string countedLine(double seconds, unsigned threads) {
  char line[96];
  std::snprintf(line, sizeof line, "counted in %.2f s on %s\n", seconds, countOf(threads, "processor").c_str());
  return line;
}

std::string countOf(uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string summaryHead(const ResultContext& context, const Election& election, bool withSeats) {
  std::string head;
  if (!context.names.title.empty()) head += printableText(context.names.title) + "\n";
  head += countOf(election.candidateCount, "candidate") + ", ";
  if (withSeats) head += countOf(election.seatCount, "seat") + ", ";
  head += countOf(election.ballotCount, "ballot") + ", " + countOf(election.ballotTypeCount, "ballot type") + "\n";
  return head;
}

std::string summaryCandidate(const ResultContext& context, const Election& election, uint32_t candidate) {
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
  entry["name"] = name.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(name);
  return entry;
}

nlohmann::ordered_json resultHead(const ResultContext& context, const Election& election, bool withSeats) {
  nlohmann::ordered_json head;
  head["program"] = context.program;
  head["version"] = PANEL_VERSION;
  head["dataFile"] = {{"path", context.dataPath}, {"sha256", context.sha256}};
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
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void writeJsonResult(const std::string& path, const nlohmann::ordered_json& head,
                     const std::function<void(std::FILE*)>& writeMore) {
  std::string text = jsonText(head);
  text.pop_back();  // the closing brace, written after the fields that follow
  const auto write = [&](std::FILE* out) {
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
