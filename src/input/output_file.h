// Result files written whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writes `path` through a temporary file in the same folder, renamed over it
// only once everything is written: a failed run leaves no partial file and
// an earlier file as it was. A device or pipe is written directly. Throws
// ReportError.
void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write);

// The same on standard output, checked for write errors.
void writeStandardOutput(const std::function<void(std::FILE*)>& write);
