// Report file pieces through one open stream.
#include "input/report_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "input/input_error.h"

namespace {

[[noreturn]] void failReport(const ReportFile& report, const char* doing) {
  throw ReportError(std::string("cannot ") + doing + " the report file " + report.path + ": " +
                    std::strerror(errno));
}

std::FILE* open(ReportFile& report, const char* mode, const char* doing) {
  if (report.stream.file != nullptr) std::fclose(report.stream.file);
  report.stream.file = std::fopen(report.path.c_str(), mode);
  if (report.stream.file == nullptr) failReport(report, doing);
  return report.stream.file;
}

std::FILE* streamOf(ReportFile& report) {
  return report.stream.file != nullptr ? report.stream.file : open(report, "a+", "append to");
}

void flushPiece(const ReportFile& report, std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file) != 0) failReport(report, "write");
}

}  // namespace

void createReport(ReportFile& report) { flushPiece(report, open(report, "w+", "create")); }

void appendReport(ReportFile& report, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = streamOf(report);
  write(file);
  flushPiece(report, file);
}

void appendReport(ReportFile& report, const char* format, ...) {
  std::FILE* file = streamOf(report);
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  flushPiece(report, file);
}

void closeReport(ReportFile& report) {
  std::FILE* file = report.stream.file;
  if (file == nullptr) return;
  report.stream.file = nullptr;
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) failReport(report, "write");
}
