// Report file pieces through one open stream.
#include "input/report_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "input/input_error.h"

namespace {

[[noreturn]] void failReport(const ReportFile& report, const char* doing) {
  throw ReportError(std::string("cannot ") + doing + " the report file " + printableText(report.path) + ": " +
                    std::strerror(errno));
}

std::FILE* open(ReportFile& report, const char* mode, const char* doing) {
  if (report.stream.file != nullptr) std::fclose(report.stream.file);
  report.stream.file = std::fopen(report.discarded ? "/dev/null" : report.path.c_str(), mode);
  if (report.stream.file == nullptr) failReport(report, doing);
  return report.stream.file;
}

std::FILE* streamOf(ReportFile& report) {
  return report.stream.file != nullptr ? report.stream.file : open(report, "a+", "append to");
}

void flushPiece(const ReportFile& report, std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file) != 0) failReport(report, "write");
}

std::string byteSize(uint64_t bytes) {
  if (bytes < (1u << 20)) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

void checkReportRoom(const ReportFile& report, uint64_t bytes) {
  struct stat info {};
  uint64_t room = UINT64_MAX, replaced = 0;
  if (stat(report.path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return;
    replaced = static_cast<uint64_t>(info.st_blocks) * 512;  // freed when the file is emptied
  }
  std::filesystem::path folder = std::filesystem::path(report.path).parent_path();
  if (folder.empty()) folder = ".";
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) == 0) {
    room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize + replaced;
  }
  rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < room) {
    room = limit.rlim_cur;
  }
  if (bytes > room) {
    throw ReportError("the report file " + printableText(report.path) + " would take at least " + byteSize(bytes) +
                      ", more than the " + byteSize(room) + " it can take where it goes");
  }
}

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
