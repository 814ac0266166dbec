#include "results/audit_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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

void addReportFile(nlohmann::ordered_json& result, const std::string& path, bool endsWithRuntime) {
  if (!result.contains("reportFiles")) result["reportFiles"] = nlohmann::ordered_json::array();
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) throw ReportError("cannot read back " + printableText(path) + " to digest it");
  nlohmann::ordered_json entry;
  entry["path"] = path;
  entry["sha256"] = digestOf(bytes);
  if (endsWithRuntime) {
    const size_t last = bytes.size() < 2 ? std::string::npos : bytes.rfind('\n', bytes.size() - 2);
    entry["sha256BeforeRuntime"] = digestOf(std::string_view(bytes).substr(0, last == std::string::npos ? 0 : last + 1));
  }
  result["reportFiles"].push_back(std::move(entry));
}

std::string resultOptions(const CountOptions& options) {
  std::string text;
  for (size_t i = 0; i < options.arguments.size(); ++i) {
    const std::string& argument = options.arguments[i];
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
  page.date = sourceDate(std::getenv("SOURCE_DATE_EPOCH")).value_or("");
  if (!dot.empty() && drawPicture != nullptr) page.picture = drawPicture(dot);
  const std::string html = auditReportHtml(result, page);
  writeWhole(options.htmlPath, html);
  recordFile(result, options.htmlPath, html);
}
