// panelconvert: converts a BLT or PrefLib ballot file into an election data
// file that panelpick and panelrank count.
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
#include "input/output_file.h"
#include "sources/blt_reader.h"
#include "sources/source_election.h"
#include "sources/data_file_writer.h"
#include "sources/preflib_reader.h"

namespace {

constexpr const char* versionText = "panelconvert " PANEL_VERSION;

enum class BallotFormat { blt, preflib };

struct ConvertOptions {
  std::string inputPath;
  std::string outputPath = "-";
  std::string formatName;  // empty: told by the input's extension
  uint32_t seatCount = 0;  // 0: as the input says
};

BallotFormat chooseFormat(const ConvertOptions& options) {
  if (options.formatName == "blt") return BallotFormat::blt;
  if (options.formatName == "preflib") return BallotFormat::preflib;
  const std::string extension = lowerCaseExtension(options.inputPath);
  if (extension == "blt") return BallotFormat::blt;
  if (isPreflibType(extension)) return BallotFormat::preflib;
  throw UsageError("cannot tell the format of " + options.inputPath +
                   " from its name (.blt, .soc, .soi, .toc, .toi): give --format blt or --format preflib");
}

SourceElection readStream(CharStream& stream, const std::string& fileName, uint64_t bytes, BallotFormat format,
                          const std::string& inputPath) {
  if (format == BallotFormat::blt) return readBlt(stream, fileName, bytes);
  const std::string extension = lowerCaseExtension(inputPath);
  return readPreflib(stream, fileName, isPreflibType(extension) ? extension : "");
}

SourceElection readSource(const ConvertOptions& options, BallotFormat format) {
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
    return readStream(stream, fileName, static_cast<uint64_t>(info.st_size), format, options.inputPath);
  }
  // A pipe has no size to bound the counts it gives, so it is read whole first.
  std::string text;
  char block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) text.append(block, got);
  if (std::ferror(file.get())) throw InputError(fileName + ": read error: " + std::strerror(errno));
  CharStream stream(text);
  return readStream(stream, fileName, text.size(), format, options.inputPath);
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
  const auto write = [&](std::FILE* out) { writeDataFile(out, source, seatCount); };
  if (options.outputPath == "-") {
    writeStandardOutput(write);
  } else {
    writeFileReplacing(options.outputPath, write);
  }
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
  app.add_option("-f,--format", options.formatName, "The input's format; by default told by its extension")
      ->check(CLI::IsMember({"blt", "preflib"}));
  app.set_version_flag("--version", versionText);
  app.footer(
      "The format is told by the extension: .blt for BLT, .soc .soi .toc .toi for PrefLib.\n"
      "A BLT file's withdrawn candidates are left out of the election and named on an \"E withdrawn:\" line.\n"
      "Exit status: 0 converted, 1 the input cannot be converted or the output not written, 2 wrong usage.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help and --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "panelconvert: %s (see panelconvert --help)\n", e.what());
    return 2;
  }
  stopOnSignals("panelconvert");
  return runReportingErrors("panelconvert", [&] { convert(options); });
}
