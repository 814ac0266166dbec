#include "results/count_options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "platform/processors.h"
#include "input/console.h"
#include "input/input_error.h"

std::optional<int> parseCountOptions(int argc, const char* const* argv, const char* program,
                                     const char* description, const char* defaultReport, CountOptions& options) {
  CLI::App app{description, program};
  options.reportPath = defaultReport;
  app.add_option("DATAFILE", options.dataFile,
                 "The election's data file; - reads standard input. Without it the program asks for the file's "
                 "name and shows its classic console lines")
      ->type_name("");
  app.add_option("--report", options.reportPath, std::string("The report file (default: ") + defaultReport + ")")
      ->type_name("PATH")
      ->check([](const std::string& path) { return path == "-" ? "the report is a file; --json - gives the result on standard output" : ""; });
  app.add_option("--json", options.jsonPath, "Also write the result as JSON to this file; - for standard output")
      ->type_name("PATH");
  app.add_option("--threads", options.threads, "Processors to count on (default: every one the process may use)")
      ->type_name("N")
      ->check(CLI::Range(1u, 4096u));
  bool progress = false, noProgress = false;
  CLI::Option* on = app.add_flag("--progress", progress, "Show a progress line on standard error");
  app.add_flag("--no-progress", noProgress, "Show none (default: only when standard error is a terminal)")
      ->excludes(on);
  app.add_flag("-q,--quiet", options.quiet, "Show no summary or run time on the console");
  app.set_version_flag("--version", std::string(program) + " " PANEL_VERSION);
  app.footer(
      "Without DATAFILE the program asks for the data file's name and runs as it always has.\n"
      "Exit status: 0 counted (a tie too), 1 a data file that cannot be counted or a result that cannot be\n"
      "written, 2 a wrong command line.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, e.what(), program);
    return 2;
  }
  if (progress) options.progress = true;
  if (noProgress) options.progress = false;
  return std::nullopt;
}

bool writesStandardOutput(const CountOptions& options) {
  return options.classic() || showsSummary(options) || options.jsonPath == "-";
}

bool showsSummary(const CountOptions& options) {
  return !options.classic() && !options.quiet && options.jsonPath != "-";
}

bool showsProgress(const CountOptions& options) {
  if (options.progress) return *options.progress;
  return !options.quiet && isatty(STDERR_FILENO) == 1;
}

unsigned countThreads(const CountOptions& options) {
  return options.threads != 0 ? options.threads : availableProcessors();
}

int runCountProgram(int argc, const char* const* argv, const char* program, const char* description,
                    const char* defaultReport, const std::function<void(const CountOptions&)>& count) {
  const bool outputClosed = prepareStandardStreams();
  CountOptions options;
  if (const auto status = parseCountOptions(argc, argv, program, description, defaultReport, options)) return *status;
  return runReportingErrors(program, [&] {
    if (outputClosed && writesStandardOutput(options)) {
      throw ReportError("cannot write to standard output: it is closed");
    }
    count(options);
    flushStandardOutput();
  });
}
