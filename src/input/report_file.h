// The report file: created empty at the start of a run, then appended to one
// piece at a time, so that every piece is on disk as soon as it is written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

struct ReportFile {
  std::string path = "output.txt";
};

// Opens with "w+" and closes at once. Throws ReportError if that fails.
void createReport(const ReportFile& report);

// Opens with "a+", lets `write` write one piece, closes. Throws ReportError
// if the file cannot be opened, written or closed.
void appendReport(const ReportFile& report, const std::function<void(std::FILE*)>& write);

// One formatted piece.
void appendReport(const ReportFile& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
