// panelconvert: converts a ballot file (BLT, PrefLib, spreadsheet, cast-vote
// records) into an election data file that panelpick and panelrank count, or
// checks a ballot or data file.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "input/char_stream.h"
#include "input/input_error.h"
#include "input/data_file.h"
#include "input/output_file.h"
#include "results/candidate_names.h"
#include "sources/ballot_file.h"
#include "sources/source_election.h"
#include "sources/data_file_writer.h"
#include "sources/source_check.h"

namespace {

// Parses the command line into one ConvertOptions, then either converts the input or checks it.
// Converting throws at the first error, while checking gathers what it finds into one CheckReport
// and derives the exit status from that. Both start with chooseFormat, so they agree on what kind
// of file the input is. Errors that escape either one end in runReportingErrors, whose result main
// returns.
constexpr const char* versionText = "panelconvert " PANEL_VERSION;

// A path of "-" stands for standard input or standard output, so leaving out -o writes to standard
// output.
struct ConvertOptions {
  std::string inputPath;
  std::string outputPath = "-";
  SourceOptions source;
  bool check = false;
};

SourceFormat chooseFormat(const ConvertOptions& options) {
  // The file's first bytes are looked up only when no --format was given; otherwise an empty text
  // goes in their place.
  const std::optional<SourceFormat> format = chooseSourceFormat(
      options.source, options.inputPath, options.source.formatName.empty() ? firstBytesOf(options.inputPath) : "");
  // Refused here, so convert never passes SourceFormat::data on to readBallotFile.
  if (format == SourceFormat::data && !options.check) {
    throw UsageError("a data file needs no conversion: --format data goes with --check");
  }
  if (format) return *format;
  // What the programs count needs no conversion, but may need a check.
  if (options.check) return SourceFormat::data;
  throw UsageError("cannot tell the format of " + options.inputPath +
                   " from its name (.blt, .soc, .soi, .toc, .toi, .csv, .tsv, .json): give --format blt, preflib, "
                   "csv or cvr");
}

std::string inputName(const ConvertOptions& options) {
  return options.inputPath == "-" ? std::string("standard input") : options.inputPath;
}

// The data file replaces its output by renaming, so an output that is the
// ballot file would take its place and lose the ballots: refused whatever
// path leads to it.
void refuseOutputOverInput(const ConvertOptions& options) {
  // Standard output has no path to identify, and nothing is renamed over it.
  if (options.outputPath == "-") return;
  if (sameFile(identifyInput(options.inputPath), identifyFile(options.outputPath))) {
    const std::string input =
        options.inputPath == "-" ? "the file on standard input" : "the ballot file " + options.inputPath + " itself";
    throw UsageError("the output " + options.outputPath + " is " + input + ": give -o another file");
  }
}

// Only 1 takes the singular: "1 seat", but "0 seats" and "2 seats".
std::string counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void printWarnings(const SourceElection& source) {
  for (const SourceWarning& warning : source.warnings) {
    // Warnings go to standard error because standard output may be carrying the data file itself.
    std::fprintf(stderr, "panelconvert: warning: %s\n", warning.message.c_str());
  }
}

// The order matters: the overwrite check comes before the ballots are read, and reading and
// completing the election throw before the output is opened, so a failure there leaves an earlier
// output file as it was.
void convert(const ConvertOptions& options) {
  const SourceFormat format = chooseFormat(options);
  refuseOutputOverInput(options);
  SourceElection source = readBallotFile(options.inputPath, format, options.source);
  const uint32_t seatCount = completeForDataFile(source, options.source, options.inputPath, inputName(options));
  printWarnings(source);
  // One writer serves both destinations. It holds source and seatCount by reference, so it must
  // not outlive this call.
  const auto write = [&](std::FILE* out) { writeDataFile(out, source, seatCount); };
  if (options.outputPath == "-") {
    writeStandardOutput(write);
  } else {
    writeFileReplacing(options.outputPath, write);
  }
}

// A data file's notices keep their first line only.
ProblemLines noticeLines(const DataNotice& notice) {
  ProblemLines lines;
  lines.count = notice.count;
  if (notice.count > 0) lines.firstLines.push_back(notice.firstLine);
  return lines;
}

void checkDataFile(const ConvertOptions& options, CheckReport& report) {
  Election election;
  try {
    readElectionInput(options.inputPath, election);
  } catch (const InputError& e) {
    // An unreadable file becomes a refusal in the report instead of ending the run. The counts
    // keep their initial values, as there is no election to take them from.
    report.refusals.push_back(e.what());
    return;
  }
  report.candidateCount = election.candidateCount;
  report.seatCount = election.seatCount;
  report.ballotLines = report.voterCount = election.ballotCount;
  report.candidateNames = nameCandidates(election).names;
  report.firstPreferences.assign(election.candidateCount, 0);
  // Goes over ballot types with their weights, not over single ballots, so equal ballots need one
  // call.
  for (uint32_t k = 0; k < election.ballotTypeCount; ++k) {
    tallyFirstPreferences(report, election.ballotType(k), election.ballotTypeWeights[k]);
  }
  // The notices go into the problem slots that ballot files share; stray characters are listed
  // under unknownNames.
  const DataNotices& notices = election.notices;
  report.problems.blankBallots = noticeLines(notices.emptyBallots);
  report.problems.unknownNames = noticeLines(notices.strayCharacters);
  report.problems.leadingNumbers = noticeLines(notices.leadingNumbers);
  report.problems.beyondAnnounced = noticeLines(notices.extraBallots);
  // A count would leave those ballots out: not the file as its author meant it.
  report.problems.beyondAnnounced.refused = notices.extraBallots.count > 0;
  // A seat count from the command line wins over the file's; 0 means none was given.
  const uint32_t seats = options.source.seatCount != 0 ? options.source.seatCount : election.seatCount;
  // With 5 candidates, 1 to 4 seats pass; 5 is refused, and so is 0, which also covers a file that
  // gives no number.
  if (seats == 0 || seats >= election.candidateCount) {
    report.refusals.push_back(entryPlace(election, election.seatLine) + "panelpick cannot elect " +
                              counted(seats, "seat", "seats") + " from " +
                              counted(election.candidateCount, "candidate", "candidates") +
                              ": the seats must number at least 1 and fewer than the candidates");
  }
}

// Every problem of the file at once; 0 when it can be counted as it is.
int check(const ConvertOptions& options) {
  const SourceFormat format = chooseFormat(options);
  CheckReport report;
  report.fileName = printableText(inputName(options));
  if (format == SourceFormat::data) {
    report.format = "data file";
    checkDataFile(options, report);
  } else {
    // Data files took the branch above, so the last case left is the cast-vote-record report.
    report.format = format == SourceFormat::blt       ? "BLT file"
                    : format == SourceFormat::preflib ? "PrefLib file"
                    : format == SourceFormat::sheet   ? "spreadsheet"
                                                      : "cast-vote-record report";
    SourceElection source;
    try {
      // If this throws, source keeps its empty initial state and the steps below still run on it,
      // so a report is printed either way.
      source = readBallotFile(options.inputPath, format, options.source, {}, &report.problems);
    } catch (const std::runtime_error& e) {  // InputError, or UsageError for a report of several contests
      report.refusals.push_back(e.what());
    }
    // A fatal problem noted without an exception joins the same list, so the test below sees both
    // kinds of failure.
    if (!report.problems.fatal.empty()) report.refusals.push_back(report.problems.fatal);
    tallySource(report, source);
    const uint32_t seatCount = options.source.seatCount != 0 ? options.source.seatCount : source.seatCount;
    // A trial of the last step convert takes before writing: the result is dropped and only an
    // exception matters. It is skipped when the file is refused already or no seat count is known,
    // so a missing seat count is not a refusal here.
    if (report.refusals.empty() && seatCount != 0) {
      try {
        completeForDataFile(source, options.source, options.inputPath, inputName(options));
      } catch (const std::runtime_error& e) {
        report.refusals.push_back(e.what());
      }
    }
    if (options.source.seatCount != 0) report.seatCount = options.source.seatCount;
  }
  // The report is written even when the input is refused; the exit status alone tells the two
  // apart for scripts.
  writeStandardOutput([&](std::FILE* out) { writeCheckReport(out, report); });
  return countableAsItIs(report) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts a BLT, PrefLib (soc, soi, toc, toi), spreadsheet (csv, tsv) or cast-vote-record (json) ballot file "
      "into an election data file for panelpick and panelrank.",
      "panelconvert"};
  ConvertOptions options;
  // The options are bound by reference: app.parse fills these fields, so options must stay alive
  // until then.
  app.add_option("INPUT", options.inputPath, "The ballot file; - reads standard input")->required();
  app.add_option("-o,--output", options.outputPath, "The data file to write; - or none: standard output");
  addSourceOptions(app, options.source, "blt preflib csv cvr data");
  app.add_flag("--check", options.check,
               "Lists every problem of the input and each candidate's first preferences instead of converting; "
               "exit status 0 when it can be counted as it is")
      ->excludes("-o");
  app.set_version_flag("--version", versionText);
  app.footer(
      "The format is told by the extension: .blt for BLT, .soc .soi .toc .toi for PrefLib, .csv .tsv for a\n"
      "spreadsheet, .json for cast-vote records, else by the first bytes; --check reads any other file as a\n"
      "data file (--format data: a data file, with --check).\n"
      "A BLT file's withdrawn candidates are left out of the election and named on an \"E withdrawn:\" line.\n"
      "Exit status: 0 converted, 1 the input cannot be converted or the output not written, 2 wrong usage;\n"
      "with --check, 0 the input can be counted as it is, 1 it cannot.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help and --version
    // CLI::Success derives from CLI::ParseError, so it has to be caught first, or --help would end
    // as wrong usage.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "panelconvert: %s (see panelconvert --help)\n", e.what());
    // A fixed 2 instead of the library's own exit codes, to keep the statuses the footer promises.
    return 2;
  }
  stopOnSignals("panelconvert");
  if (options.check) {
    int status = 1;
    const int failed = runReportingErrors("panelconvert", [&] { status = check(options); });
    // The status of a reported error wins over the check's own. As status starts at 1, a 0 can
    // only come from check itself.
    return failed != 0 ? failed : status;
  }
  return runReportingErrors("panelconvert", [&] { convert(options); });
}
