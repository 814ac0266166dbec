// The files a count writes beside its report and JSON result: the picture's
// graph (--dot) and the audit report (--html), and the digest of every
// report file the run wrote, which the JSON result and the audit report list.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "results/count_options.h"

// Records the file at `path` in result["reportFiles"] with its SHA-256; a
// report whose last line is the run time also with the digest of what comes
// before that line, which is the same on every run. A device or pipe, which
// holds nothing to digest, is left out.
void addReportFile(nlohmann::ordered_json& result, const std::string& path, bool endsWithRuntime);

// The options of the command line that bear on what the run wrote: all but
// the number of threads, the progress line and --quiet.
std::string resultOptions(const CountOptions& options);

// Writes the graph and the audit report that `options` ask for, each whole
// or not at all, and records them in result["reportFiles"]. `drawPicture`
// turns the graph into an <svg> element (empty: the audit report keeps a
// place for it).
void writeAuditFiles(const CountOptions& options, nlohmann::ordered_json& result,
                     std::string (*drawPicture)(const std::string& dot));
