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
  bool discarded = false;  // written nowhere: a count that needs only the result of another's report
};

// Refuses, before anything is written, a report of at least `bytes` that
// cannot fit where it goes: in the free space of its file system or under
// the process's file size limit. A device or pipe is not checked. Throws ReportError.
void checkReportRoom(const ReportFile& report, uint64_t bytes);

// Creates the file empty ("w+") and keeps it open. Throws ReportError.
void createReport(ReportFile& report);

// Lets `write` write one piece, then flushes it. Throws ReportError if the
// file cannot be opened or written.
void appendReport(ReportFile& report, const std::function<void(std::FILE*)>& write);

// One formatted piece.
void appendReport(ReportFile& report, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes the file, reporting a failure to write what was left.
void closeReport(ReportFile& report);
