// panelconvert: converts a ballot file (BLT, PrefLib, spreadsheet, cast-vote
// records) into an election data file that panelpick and panelrank count.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "input/input_error.h"
#include "input/output_file.h"
#include "sources/ballot_file.h"
#include "sources/source_election.h"
#include "sources/data_file_writer.h"

namespace {

constexpr const char* versionText = "panelconvert " PANEL_VERSION;

struct ConvertOptions {
  std::string inputPath;
  std::string outputPath = "-";
  SourceOptions source;
};

SourceFormat chooseFormat(const ConvertOptions& options, std::string_view firstBytes) {
  const std::optional<SourceFormat> format = chooseSourceFormat(options.source, options.inputPath, firstBytes);
  if (format && *format != SourceFormat::data) return *format;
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
  if (options.outputPath == "-") return;
  if (sameFile(identifyInput(options.inputPath), identifyFile(options.outputPath))) {
    const std::string input =
        options.inputPath == "-" ? "the file on standard input" : "the ballot file " + options.inputPath + " itself";
    throw UsageError("the output " + options.outputPath + " is " + input + ": give -o another file");
  }
}

void convert(const ConvertOptions& options) {
  const SourceFormat format =
      chooseFormat(options, options.source.formatName.empty() ? firstBytesOf(options.inputPath) : "");
  refuseOutputOverInput(options);
  SourceElection source = readBallotFile(options.inputPath, format, options.source);
  const uint32_t seatCount = completeForDataFile(source, options.source, options.inputPath, inputName(options));
  for (const SourceWarning& warning : source.warnings) {
    std::fprintf(stderr, "panelconvert: warning: %s\n", warning.message.c_str());
  }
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
      "Converts a BLT, PrefLib (soc, soi, toc, toi), spreadsheet (csv, tsv) or cast-vote-record (json) ballot file "
      "into an election data file for panelpick and panelrank.",
      "panelconvert"};
  ConvertOptions options;
  app.add_option("INPUT", options.inputPath, "The ballot file; - reads standard input")->required();
  app.add_option("-o,--output", options.outputPath, "The data file to write; - or none: standard output");
  addSourceOptions(app, options.source, "blt preflib csv cvr");
  app.set_version_flag("--version", versionText);
  app.footer(
      "The format is told by the extension: .blt for BLT, .soc .soi .toc .toi for PrefLib, .csv .tsv for a\n"
      "spreadsheet, .json for cast-vote records; else by the first bytes.\n"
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
