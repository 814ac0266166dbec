// Writes an election as a data file that panelpick and panelrank read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "panelconvert/source_election.h"

// Text that stays on one "E" line. The reader takes an "E" entry up to its
// line break and treats C, N, M, F, E and B as key letters anywhere else, so
// every control character (line breaks and carriage returns among them) and
// every Unicode line or paragraph separator becomes a blank.
std::string singleLineText(std::string_view text);

// "C", "N", "M", "F 1", the title and one "E" line per candidate (its label
// and name), "E withdrawn: " and the withdrawn candidates' names if there are
// any, "B", then one format-1 ballot per voter: a leading 1 and every
// candidate's rank number, -1 for unranked.
void writeDataFile(std::FILE* out, const SourceElection& source, uint32_t seatCount);

// Writes `path` through a temporary file in the same folder, renamed over it
// only once everything is written: a failed run leaves no partial file and
// an earlier file as it was. A device or pipe is written directly. Throws
// ReportError.
void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write);

// The same on standard output, checked for write errors.
void writeStandardOutput(const std::function<void(std::FILE*)>& write);
