// The report file: created empty at the start of a run and kept open; every
// piece is flushed as soon as it is written, so that a user can watch a long
// run progress and nothing written is lost if the run ends early.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// The open file, closed when its report goes; a report is never copied.
struct ReportStream {
  std::FILE* file = nullptr;
  bool locked = false;  // opened by claimReport or createReport, under the lock
  ReportStream() = default;
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;
  ~ReportStream() {
    if (file != nullptr) std::fclose(file);
  }
};

struct ReportFile {
  std::string path = "output.txt";
  ReportStream stream{};  // open from createReport on
};

// Refuses, before anything is written, a report of at least `bytes` that
// cannot fit where it goes: in the free space of its file system or under
// the process's file size limit. A device or pipe is not checked. Throws ReportError.
void checkReportRoom(const ReportFile& report, uint64_t bytes);

// Before a count: refuses a report that cannot be created or written, or
// that another count is writing. A report already there is opened as it is
// and locked (an advisory lock, held until the report is closed); only
// createReport empties it. Throws ReportError.
void claimReport(ReportFile& report);

// Creates the file empty and keeps it open, locked as claimReport locks it;
// standard output's file (a report on /dev/stdout) is written on after what
// is there, not emptied. Throws ReportError.
void createReport(ReportFile& report);

// Lets `write` write one piece, then flushes it. Throws ReportError if the
// file cannot be opened or written.
void appendReport(ReportFile& report, const std::function<void(std::FILE*)>& write);

// One formatted piece.
void appendReport(ReportFile& report, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes the file, reporting a failure to write what was left.
void closeReport(ReportFile& report);
