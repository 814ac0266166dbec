/*
 * Writes the graph and the audit page that the options ask for, and lists files with their SHA-256
 * in result["reportFiles"]. writeAuditFiles records the graph before it builds the page from the
 * same result, so the page can list the graph's digest but not its own. Files written here are
 * digested from memory; addReportFile reads others back from disk.
 */
#include "results/audit_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "input/input_error.h"
#include "input/output_file.h"
#include "results/audit_report.h"
#include "results/result_graph.h"
#include "results/sha256.h"

namespace {

std::string digestOf(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

void recordFile(nlohmann::ordered_json& result, const std::string& path, const std::string& bytes) {
  nlohmann::ordered_json entry;
  entry["path"] = path;
  entry["sha256"] = digestOf(bytes);
  result["reportFiles"].push_back(std::move(entry));
}

void writeWhole(const std::string& path, const std::string& bytes) {
  writeFileReplacing(path, [&](std::FILE* out) { std::fwrite(bytes.data(), 1, bytes.size(), out); });
}

}  // namespace

// Read in pieces, as a report can be hundreds of megabytes: one pass feeds
// both digests, the one without the last line up to where that line starts.
void addReportFile(nlohmann::ordered_json& result, const std::string& path, bool endsWithRuntime) {
  if (!result.contains("reportFiles")) result["reportFiles"] = nlohmann::ordered_json::array();
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::ifstream file(path, std::ios::binary);
  const auto unreadable = [&] { return ReportError("cannot read back " + printableText(path) + " to digest it"); };
  if (!file) throw unreadable();
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  uint64_t lastLine = 0;  // where the last line starts
  if (endsWithRuntime && size >= 2) {
    const uint64_t tail = std::min<uint64_t>(size, 4096);
    std::string end(tail, '\0');
    file.seekg(static_cast<std::streamoff>(size - tail));
    if (!file.read(end.data(), static_cast<std::streamsize>(tail))) throw unreadable();
    // The search starts one byte before the end, so that the line break closing the file is not
    // taken for the one before the last line. For "ab\ncd\n", size and tail are 6, the break is
    // found at 2 and lastLine is 3. A file of one line keeps lastLine 0.
    const size_t breakAt = end.rfind('\n', end.size() - 2);
    if (breakAt != std::string::npos) lastLine = size - tail + breakAt + 1;
    file.seekg(0);
  }
  Sha256 whole, beforeLastLine;
  std::string piece(1 << 20, '\0');
  for (uint64_t at = 0; at < size;) {
    const uint64_t count = std::min<uint64_t>(piece.size(), size - at);
    if (!file.read(piece.data(), static_cast<std::streamsize>(count))) throw unreadable();
    const std::string_view bytes(piece.data(), count);
    whole.add(bytes);
    // A piece can straddle lastLine: with lastLine 1048600, the second piece starts at 1048576 and
    // gives only its first 24 bytes.
    if (at < lastLine) beforeLastLine.add(bytes.substr(0, std::min<uint64_t>(count, lastLine - at)));
    at += count;
  }
  nlohmann::ordered_json entry;
  entry["path"] = path;
  entry["sha256"] = whole.hex();
  if (endsWithRuntime) entry["sha256BeforeRuntime"] = beforeLastLine.hex();
  result["reportFiles"].push_back(std::move(entry));
}

std::string resultOptions(const CountOptions& options) {
  std::string text;
  for (size_t i = 0; i < options.arguments.size(); ++i) {
    const std::string& argument = options.arguments[i];
    // Here the number of threads is an argument of its own, so it is skipped with the option.
    if (argument == "--threads") {
      ++i;
      continue;
    }
    if (argument.rfind("--threads=", 0) == 0 || argument == "--progress" || argument == "--no-progress" ||
        argument == "-q" || argument == "--quiet") {
      continue;
    }
    text += (text.empty() ? "" : " ") + argument;
  }
  return text;
}

void writeAuditFiles(const CountOptions& options, nlohmann::ordered_json& result,
                     std::string (*drawPicture)(const std::string& dot)) {
  if (!result.contains("reportFiles")) result["reportFiles"] = nlohmann::ordered_json::array();
  if (options.dotPath.empty() && options.htmlPath.empty()) return;
  const std::string dot = resultGraphDot(result);
  if (!options.dotPath.empty()) {
    writeWhole(options.dotPath, dot);
    recordFile(result, options.dotPath, dot);
  }
  if (options.htmlPath.empty()) return;
  AuditPage page;
  page.options = resultOptions(options);
  // The page takes its date from the environment, not from the clock: with the variable unset it
  // shows none, and the same count does not give a different page later.
  page.date = sourceDate(std::getenv("SOURCE_DATE_EPOCH")).value_or("");
  if (!dot.empty() && drawPicture != nullptr) page.picture = drawPicture(dot);
  const std::string html = auditReportHtml(result, page);
  writeWhole(options.htmlPath, html);
  recordFile(result, options.htmlPath, html);
}
