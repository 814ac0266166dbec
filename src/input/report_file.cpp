// Report file pieces through one open stream.
#include "input/report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "input/input_error.h"
#include "input/output_file.h"

namespace {

[[noreturn]] void failReport(const ReportFile& report, const char* doing, int error) {
  throw ReportError(std::string("cannot ") + doing + " the report file " + printableText(report.path) + ": " +
                    std::strerror(error));
}

[[noreturn]] void failReport(const ReportFile& report, const char* doing) { failReport(report, doing, errno); }

void closeStream(ReportFile& report) {
  if (report.stream.file != nullptr) std::fclose(report.stream.file);
  report.stream.file = nullptr;
  report.stream.locked = false;
}

// Opens the report without emptying it and locks it, so that a second count
// on the same file is refused before it empties anything. Standard output's
// file is written through standard output's own descriptor, after what is
// already there.
void openLocked(ReportFile& report, int flags) {
  closeStream(report);
  const int descriptor = isStandardOutput(report.path) ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                                       : open(report.path.c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) failReport(report, "create");
  struct stat info {};
  // A file system without locks still takes the report.
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    close(descriptor);
    throw ReportError("the report file " + printableText(report.path) + " is being written by another count");
  }
  report.stream.file = fdopen(descriptor, "w");
  if (report.stream.file == nullptr) {
    const int error = errno;
    close(descriptor);
    failReport(report, "create", error);
  }
  report.stream.locked = true;
}

std::FILE* streamOf(ReportFile& report) {
  if (report.stream.file != nullptr) return report.stream.file;
  report.stream.file = std::fopen(report.path.c_str(), "a+");
  if (report.stream.file == nullptr) failReport(report, "append to");
  return report.stream.file;
}

void flushPiece(const ReportFile& report, std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file) != 0) failReport(report, "write");
}

}  // namespace

void checkReportRoom(const ReportFile& report, uint64_t bytes) {
  checkRoom(report.path, bytes, "the report file " + printableText(report.path), true);
}

void claimReport(ReportFile& report) {
  struct stat info {};
  if (stat(report.path.c_str(), &info) != 0) {
    // Not there yet: created when the count starts writing, so its folder must take it.
    const int error = errno;
    std::filesystem::path folder = std::filesystem::path(report.path).parent_path();
    if (folder.empty()) folder = ".";
    if (error != ENOENT) failReport(report, "create", error);
    if (!folderTakesNewFiles(folder)) failReport(report, "create");
    return;
  }
  if (S_ISDIR(info.st_mode)) failReport(report, "create", EISDIR);
  // A device or pipe is opened only when the count writes: a pipe's open
  // waits for its reader.
  if (!S_ISREG(info.st_mode) && !isStandardOutput(report.path)) {
    if (access(report.path.c_str(), W_OK) != 0) failReport(report, "create");
    return;
  }
  openLocked(report, O_WRONLY);
}

void createReport(ReportFile& report) {
  if (report.stream.file == nullptr || !report.stream.locked) openLocked(report, O_WRONLY | O_CREAT);
  std::FILE* file = report.stream.file;
  struct stat info {};
  if (std::fflush(file) != 0) failReport(report, "create");
  if (!isStandardOutput(report.path) && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    if (ftruncate(fileno(file), 0) != 0 || std::fseek(file, 0, SEEK_SET) != 0) failReport(report, "create");
  }
}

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
  report.stream.locked = false;
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) failReport(report, "write");
}
