// panelconvert: converts a BLT or PrefLib ballot file into an election data
// file that panelpick and panelrank count, or checks a ballot or data file.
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
#include "sources/blt_reader.h"
#include "sources/source_election.h"
#include "sources/data_file_writer.h"
#include "sources/preflib_reader.h"
#include "sources/source_check.h"

namespace {

constexpr const char* versionText = "panelconvert " PANEL_VERSION;

enum class BallotFormat { blt, preflib, data };

struct ConvertOptions {
  std::string inputPath;
  std::string outputPath = "-";
  std::string formatName;  // empty: told by the input's extension
  uint32_t seatCount = 0;  // 0: as the input says
  bool titleFirst = false;
  bool check = false;
};

BallotFormat chooseFormat(const ConvertOptions& options) {
  if (options.formatName == "blt") return BallotFormat::blt;
  if (options.formatName == "preflib") return BallotFormat::preflib;
  if (options.formatName == "data") {
    if (!options.check) throw UsageError("a data file needs no conversion: --format data goes with --check");
    return BallotFormat::data;
  }
  const std::string extension = lowerCaseExtension(options.inputPath);
  if (extension == "blt") return BallotFormat::blt;
  if (isPreflibType(extension)) return BallotFormat::preflib;
  // What the programs count needs no conversion, but may need a check.
  if (options.check) return BallotFormat::data;
  throw UsageError("cannot tell the format of " + options.inputPath +
                   " from its name (.blt, .soc, .soi, .toc, .toi): give --format blt or --format preflib");
}

SourceElection readStream(CharStream& stream, const std::string& fileName, uint64_t bytes, BallotFormat format,
                          const ConvertOptions& options, SourceProblems* problems) {
  if (format == BallotFormat::blt) return readBlt(stream, fileName, bytes, {options.titleFirst}, problems);
  const std::string extension = lowerCaseExtension(options.inputPath);
  return readPreflib(stream, fileName, isPreflibType(extension) ? extension : "");
}

SourceElection readSource(const ConvertOptions& options, BallotFormat format, SourceProblems* problems = nullptr) {
  const bool standardInput = options.inputPath == "-";
  const std::string fileName = standardInput ? "standard input" : options.inputPath;
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f != stdin) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, Closer> file(standardInput ? stdin : std::fopen(fileName.c_str(), "r"));
  if (!file) throw InputError("cannot open the ballot file " + fileName + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
    throw InputError("cannot read the ballot file " + fileName + ": it is a directory");
  }
  if (S_ISREG(info.st_mode)) {
    CharStream stream(file.get());
    return readStream(stream, fileName, static_cast<uint64_t>(info.st_size), format, options, problems);
  }
  // A pipe has no size to bound the counts it gives, so it is read whole first.
  std::string text;
  char block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) text.append(block, got);
  if (std::ferror(file.get())) throw InputError(fileName + ": read error: " + std::strerror(errno));
  CharStream stream(text);
  return readStream(stream, fileName, text.size(), format, options, problems);
}

std::string inputName(const ConvertOptions& options) {
  return options.inputPath == "-" ? std::string("standard input") : options.inputPath;
}

// The data file replaces its output by renaming, so an output that is the
// ballot file would take its place and lose the ballots: refused whatever
// path leads to it.
void refuseOutputOverInput(const ConvertOptions& options) {
  if (options.outputPath == "-") return;
  if (sameFile(identifyInput(options.inputPath), identifyFile(options.outputPath))) {
    const std::string input =
        options.inputPath == "-" ? "the file on standard input" : "the ballot file " + options.inputPath + " itself";
    throw UsageError("the output " + options.outputPath + " is " + input + ": give -o another file");
  }
}

std::string counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Every count needs more candidates than seats. A --seats the user gave is
// a wrong command line; without it the file's own header is at fault.
void checkSeats(const ConvertOptions& options, const SourceElection& source, uint32_t seatCount) {
  if (seatCount < source.candidateCount) return;
  const std::string standing = "only " + counted(source.candidateCount, "candidate stands", "candidates stand");
  std::string withdrawn;
  if (!source.withdrawnNames.empty()) {
    withdrawn = " (" + std::to_string(source.withdrawnNames.size()) + " of " +
                std::to_string(source.candidateCount + source.withdrawnNames.size()) + " withdrawn)";
  }
  if (options.seatCount != 0) {
    throw UsageError("--seats " + std::to_string(seatCount) + ", but " + standing + " in " + inputName(options) +
                     withdrawn + ": give fewer seats than candidates");
  }
  throw InputError(inputName(options) + " line " + std::to_string(source.seatLine) + ": " +
                   counted(seatCount, "seat", "seats") + ", but " + standing + withdrawn +
                   ": an election needs fewer seats than candidates (--seats N replaces the file's number)");
}

void printWarnings(const SourceElection& source) {
  for (const SourceWarning& warning : source.warnings) {
    std::fprintf(stderr, "panelconvert: warning: %s\n", warning.message.c_str());
  }
}

void convert(const ConvertOptions& options) {
  const BallotFormat format = chooseFormat(options);
  refuseOutputOverInput(options);
  SourceElection source = readSource(options, format);
  // An election needs some title in its reports; the file's name is the best at hand.
  if (source.title.empty() && options.inputPath != "-") {
    source.title = std::filesystem::path(options.inputPath).filename().string();
  }
  const uint32_t seatCount = options.seatCount != 0 ? options.seatCount : source.seatCount;
  if (seatCount == 0) throw UsageError(inputName(options) + " gives no number of seats: give it with --seats N");
  checkSeats(options, source, seatCount);
  printWarnings(source);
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
    report.refusals.push_back(e.what());
    return;
  }
  report.candidateCount = election.candidateCount;
  report.seatCount = election.seatCount;
  report.ballotLines = report.voterCount = election.ballotCount;
  report.candidateNames = nameCandidates(election).names;
  report.firstPreferences.assign(election.candidateCount, 0);
  for (uint32_t k = 0; k < election.ballotTypeCount; ++k) {
    tallyFirstPreferences(report, election.ballotType(k), election.ballotTypeWeights[k]);
  }
  const DataNotices& notices = election.notices;
  report.problems.blankBallots = noticeLines(notices.emptyBallots);
  report.problems.unknownNames = noticeLines(notices.strayCharacters);
  report.problems.leadingNumbers = noticeLines(notices.leadingNumbers);
  report.problems.beyondAnnounced = noticeLines(notices.extraBallots);
  // A count would leave those ballots out: not the file as its author meant it.
  report.problems.beyondAnnounced.refused = notices.extraBallots.count > 0;
  const uint32_t seats = options.seatCount != 0 ? options.seatCount : election.seatCount;
  if (seats == 0 || seats >= election.candidateCount) {
    report.refusals.push_back(entryPlace(election, election.seatLine) + "panelpick cannot elect " +
                              counted(seats, "seat", "seats") + " from " +
                              counted(election.candidateCount, "candidate", "candidates") +
                              ": the seats must number at least 1 and fewer than the candidates");
  }
}

// Every problem of the file at once; 0 when it can be counted as it is.
int check(const ConvertOptions& options) {
  const BallotFormat format = chooseFormat(options);
  CheckReport report;
  report.fileName = printableText(inputName(options));
  if (format == BallotFormat::data) {
    report.format = "data file";
    checkDataFile(options, report);
  } else {
    report.format = format == BallotFormat::blt ? "BLT file" : "PrefLib file";
    SourceElection source;
    try {
      source = readSource(options, format, &report.problems);
    } catch (const InputError& e) {
      report.refusals.push_back(e.what());
    }
    if (!report.problems.fatal.empty()) report.refusals.push_back(report.problems.fatal);
    tallySource(report, source);
    const uint32_t seatCount = options.seatCount != 0 ? options.seatCount : source.seatCount;
    if (report.refusals.empty() && seatCount != 0) {
      try {
        checkSeats(options, source, seatCount);
      } catch (const std::runtime_error& e) {
        report.refusals.push_back(e.what());
      }
    }
    if (options.seatCount != 0) report.seatCount = options.seatCount;
  }
  writeStandardOutput([&](std::FILE* out) { writeCheckReport(out, report); });
  return countableAsItIs(report) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts a BLT or PrefLib (soc, soi, toc, toi) ballot file into an election data file for "
      "panelpick and panelrank.",
      "panelconvert"};
  ConvertOptions options;
  app.add_option("INPUT", options.inputPath, "The ballot file; - reads standard input")->required();
  app.add_option("-o,--output", options.outputPath, "The data file to write; - or none: standard output");
  app.add_option("-s,--seats", options.seatCount,
                 "The number of seats; required when the input gives none, and replaces a BLT file's")
      ->check(CLI::Range(uint32_t{1}, maxDataFileCount));
  app.add_option("-f,--format", options.formatName,
                 "The input's format; by default told by its extension (data: a data file, with --check)")
      ->check(CLI::IsMember({"blt", "preflib", "data"}));
  app.add_flag("--title-first", options.titleFirst, "A BLT file's title stands before the names, not after them");
  app.add_flag("--check", options.check,
               "Lists every problem of the input and each candidate's first preferences instead of converting; "
               "exit status 0 when it can be counted as it is")
      ->excludes("-o");
  app.set_version_flag("--version", versionText);
  app.footer(
      "The format is told by the extension: .blt for BLT, .soc .soi .toc .toi for PrefLib; --check reads any\n"
      "other file as a data file.\n"
      "A BLT file's withdrawn candidates are left out of the election and named on an \"E withdrawn:\" line.\n"
      "Exit status: 0 converted, 1 the input cannot be converted or the output not written, 2 wrong usage;\n"
      "with --check, 0 the input can be counted as it is, 1 it cannot.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help and --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "panelconvert: %s (see panelconvert --help)\n", e.what());
    return 2;
  }
  stopOnSignals("panelconvert");
  if (options.check) {
    int status = 1;
    const int failed = runReportingErrors("panelconvert", [&] { status = check(options); });
    return failed != 0 ? failed : status;
  }
  return runReportingErrors("panelconvert", [&] { convert(options); });
}
