/*
 * Turns a command line into CountOptions and runs a counting program around it. runCountProgram
 * prepares the streams and signals, has parseCountOptions fill the options, and then either
 * returns the exit status it gives or calls `count` inside runReportingErrors. The rules for
 * shards span several options, so shardMisuse checks them after CLI11 has parsed. The small
 * predicates derive what a run shows and writes from the finished options, so they are meaningful
 * only once parsing has ended.
 */
#include "results/count_options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/processors.h"
#include "input/console.h"
#include "input/input_error.h"
#include "input/output_file.h"
#include "results/audit_report.h"

std::string defaultShardPath(const std::string& dataFile, uint32_t shardIndex, uint32_t shardCount) {
  std::string stem = dataFile == "-" ? "stdin" : std::filesystem::path(dataFile).stem().string();
  // A path that ends in a slash has no stem, and the name would otherwise start with the dot.
  if (stem.empty()) stem = "data";
  std::string index = std::to_string(shardIndex), count = std::to_string(shardCount);
  // Pads K with zeros to the width of N: 3 of 16 becomes "03". K must not exceed N, or the
  // unsigned subtraction could wrap; parseShard has made sure of that for a command line.
  index.insert(0, count.size() - index.size(), '0');
  return stem + ".shard-" + index + "-of-" + count;
}

namespace {

// K/N with 1 <= K <= N; false for anything else.
bool parseShard(const std::string& text, uint32_t& index, uint32_t& count) {
  const size_t slash = text.find('/');
  auto number = [](const std::string& digits, uint32_t& value) {
    // Nine digits at most, so the largest value, 999999999, fits 32 bits and std::stoul has
    // nothing to throw about. Signs and blanks are refused here too, which std::stoul would accept
    // in front.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = static_cast<uint32_t>(std::stoul(digits));
    return true;
  };
  // The slash is tested first because the substr calls rely on it. A second slash, as in 3/8/2,
  // ends up in the count's text and fails the digit test. On failure `index` and `count` may
  // already have been written.
  return slash != std::string::npos && number(text.substr(0, slash), index) &&
         number(text.substr(slash + 1), count) && index >= 1 && index <= count;
}

// The shard options' own rules, once CLI11 has parsed them.
std::string shardMisuse(const CLI::App& app, std::vector<std::string>& files, const std::string& shard,
                        bool merge, CountOptions& options) {
  if (merge) {
    if (files.size() < 2) return "--merge takes the shard files and then the data file";
    // The last file is the data file and those before it are shards. They are copied before the
    // erase, which leaves the data file alone at the front for the assignment below.
    options.shardFiles.assign(files.begin(), files.end() - 1);
    files.erase(files.begin(), files.end() - 1);
  } else if (files.size() > 1) {
    return "one DATAFILE only (several files only with --merge: the shards, then the data file)";
  }
  // panelpick collects DATAFILE in `files`, so options.dataFile is empty until this line;
  // classic() gives the right answer only after it.
  if (!files.empty()) options.dataFile = files.front();
  if (app.count("--out") != 0 && shard.empty()) return "--out names a shard file: it goes with --shard";
  if (shard.empty()) return "";
  if (!parseShard(shard, options.shardIndex, options.shardCount)) {
    return "--shard takes K/N, shard K of N counted from 1 (such as 3/8, N below 10^9): not " + shard;
  }
  if (options.classic()) return "--shard needs DATAFILE";
  // Asks whether the option was given, not whether its value is set: the report path has a default
  // and would look as if the user had chosen it.
  for (const char* output : {"--report", "--json", "--html", "--dot", "--places"}) {
    if (app.count(output) != 0) {
      return std::string("a shard writes no report or result, only its shard file (--out): ") + output +
             " goes with --merge";
    }
  }
  if (options.shardPath.empty()) {
    options.shardPath = defaultShardPath(options.dataFile, options.shardIndex, options.shardCount);
  }
  // Drops the default report path. An empty path is how startCount recognizes a run without a
  // report, and it keeps the report out of the list of outputs.
  options.reportPath.clear();
  return "";
}

}  // namespace

std::optional<int> parseCountOptions(int argc, const char* const* argv, const char* program,
                                     const char* description, const char* defaultReport, CountOptions& options) {
  CLI::App app{description, program};
  options.reportPath = defaultReport;
  // panelpick takes a list of files because --merge needs several; the other program binds
  // DATAFILE straight to its option.
  const bool pick = std::string_view(program) == "panelpick";
  std::vector<std::string> files;
  std::string shard;
  bool merge = false;
  if (pick) {
    app.add_option("DATAFILE", files,
                   "The election's data file; - reads standard input. Without it the program asks for the file's "
                   "name and shows its classic console lines. With --merge: the shard files, then the data file")
        ->type_name("");
  } else {
    app.add_option("DATAFILE", options.dataFile,
                   "The election's data file; - reads standard input. Without it the program asks for the file's "
                   "name and shows its classic console lines")
        ->type_name("");
  }
  // A CLI11 check returns an empty string to accept a value and the error message to refuse it, so
  // "-" is turned down while the command line is parsed.
  app.add_option("--report", options.reportPath, std::string("The report file (default: ") + defaultReport + ")")
      ->type_name("PATH")
      ->check([](const std::string& path) { return path == "-" ? "the report is a file; --json - gives the result on standard output" : ""; });
  app.add_option("--json", options.jsonPath, "Also write the result as JSON to this file; - for standard output")
      ->type_name("PATH");
  const auto aFile = [](const std::string& path) { return path == "-" ? "give a file's name, not -" : ""; };
  app.add_option("--html", options.htmlPath, "Also write the audit report, one self-contained HTML page, to this file")
      ->type_name("PATH")
      ->check(aFile);
  if (std::string_view(program) == "panelpick") {
    app.add_option("--dot", options.dotPath, "Also write the picture of the result as a Graphviz graph to this file")
        ->type_name("PATH")
        ->check(aFile);
  }
  app.add_option("--threads", options.threads, "Processors to count on (default: every one the process may use)")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  bool progress = false, noProgress = false;
  CLI::Option* on = app.add_flag("--progress", progress, "Show a progress line on standard error");
  app.add_flag("--no-progress", noProgress, "Show none (default: only when standard error is a terminal)")
      ->excludes(on);
  app.add_flag("-q,--quiet", options.quiet, "Show no summary or run time on the console");
  addSourceOptions(app, options.source, "data blt preflib csv cvr");
  // Also decides whether a ballot file without a seat count gets one filled in when it is
  // converted.
  options.seatsNeeded = std::string(program) != "panelrank";
  if (std::string(program) == "panelpick") {
    app.add_flag("--explain", options.explain,
                 "Add to the summary why the elected set wins, with the first preferences and pairwise vote totals");
    app.add_flag("--explain-all", options.explainAll, "As --explain, with every rival winning set, not the 10 closest");
    app.add_flag("--places", options.places, "Also rank the candidates place by place, as panelrank does, without its report");
    app.add_option("--draw", options.drawSeed, "Settle a tie left open by a draw from SEED that anyone can redo")
        ->type_name("SEED");
    CLI::Option* shardOption =
        app.add_option("--shard", shard,
                       "Evaluate only shard K of N of the candidate sets (K from 1) into a shard file, for --merge")
            ->type_name("K/N");
    app.add_option("--out", options.shardPath,
                   "The shard file (default: the data file's name with .shard-K-of-N, in the current folder)")
        ->type_name("PATH");
    app.add_flag("--merge", merge,
                 "Count from the shard files given before DATAFILE: the same report and result as one process")
        ->excludes(shardOption);
  }
  app.set_version_flag("--version", std::string(program) + " " PANEL_VERSION);
  app.footer(
      "Without DATAFILE the program asks for the data file's name and runs as it always has.\n"
      "DATAFILE may be any ballot file panelconvert reads (.blt, .soc .soi .toc .toi, .csv .tsv, .json): it is\n"
      "counted as the data file panelconvert writes of it.\n"
      "Exit status: 0 counted (a tie too), 1 a data file that cannot be counted or a result that cannot be\n"
      "written, 2 a wrong command line.");
  try {
    // CLI11 throws for --help and --version as well. Success derives from ParseError, so it has to
    // be caught first, or a request for help would end as a wrong command line with status 2.
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, e.what(), program);
    return 2;
  }
  // Skips the program's name; std::min keeps the range valid when argc is 0.
  options.arguments.assign(argv + std::min(argc, 1), argv + argc);
  if (!options.htmlPath.empty()) {
    try {
      // Called only for the exception it may throw; the date itself is dropped. A bad
      // SOURCE_DATE_EPOCH thus ends the run here with status 2 instead of after a long count.
      sourceDate(std::getenv("SOURCE_DATE_EPOCH"));
    } catch (const ReportError& e) {
      std::fprintf(stderr, "%s: %s\n", program, e.what());
      return 2;
    }
  }
  // With neither flag given the optional stays unset, and showsProgress decides by the terminal.
  // An explicit --progress therefore wins even over --quiet.
  if (progress) options.progress = true;
  if (noProgress) options.progress = false;
  if (pick) {
    const std::string misuse = shardMisuse(app, files, shard, merge, options);
    if (!misuse.empty()) {
      std::fprintf(stderr, "%s: %s (see %s --help)\n", program, misuse.c_str(), program);
      return 2;
    }
  }
  return std::nullopt;
}

bool writesStandardOutput(const CountOptions& options) {
  // The classic test is needed on its own because showsSummary is false for a classic run, which
  // still prints its prompt and lines.
  return options.classic() || showsSummary(options) || options.jsonPath == "-";
}

bool showsSummary(const CountOptions& options) {
  return !options.classic() && !options.quiet && options.jsonPath != "-";
}

bool writesResultFiles(const CountOptions& options) {
  return !options.jsonPath.empty() || !options.htmlPath.empty() || !options.dotPath.empty();
}

bool showsProgress(const CountOptions& options) {
  // Dereferences the optional for the user's choice; testing only whether it is set would make
  // --no-progress show the line.
  if (options.progress) return *options.progress;
  return !options.quiet && isatty(STDERR_FILENO) == 1;
}

unsigned countThreads(const CountOptions& options) {
  return options.threads != 0 ? options.threads : availableProcessors();
}

int runCountProgram(int argc, const char* const* argv, const char* program, const char* description,
                    const char* defaultReport, const std::function<void(const CountOptions&)>& count) {
  // Whether standard output is closed is noted now but judged only once the options are known: a
  // run with --quiet and no JSON on standard output can do without it.
  const bool outputClosed = prepareStandardStreams();
  stopOnSignals(program);
  CountOptions options;
  if (const auto status = parseCountOptions(argc, argv, program, description, defaultReport, options)) return *status;
  // The flush is inside the wrapper with the count, so an error it throws is reported in the same
  // way as one from `count`.
  return runReportingErrors(program, [&] {
    if (outputClosed && writesStandardOutput(options)) {
      throw ReportError("cannot write to standard output: it is closed");
    }
    count(options);
    flushStandardOutput();
  });
}
