// Report file pieces, each written through its own open and close.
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

void closeReport(const ReportFile& report, std::FILE* file) {
  const bool writeFailed = std::ferror(file) != 0;
  const int savedErrno = errno;
  if (std::fclose(file) != 0) failReport(report, "write");
  if (writeFailed) {
    errno = savedErrno;
    failReport(report, "write");
  }
}

}  // namespace

void createReport(const ReportFile& report) {
  std::FILE* file = std::fopen(report.path.c_str(), "w+");
  if (file == nullptr) failReport(report, "create");
  closeReport(report, file);
}

void appendReport(const ReportFile& report, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::fopen(report.path.c_str(), "a+");
  if (file == nullptr) failReport(report, "append to");
  write(file);
  closeReport(report, file);
}

void appendReport(const ReportFile& report, const char* format, ...) {
  std::FILE* file = std::fopen(report.path.c_str(), "a+");
  if (file == nullptr) failReport(report, "append to");
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  closeReport(report, file);
}
