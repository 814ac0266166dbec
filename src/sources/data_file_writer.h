// Writes an election as a data file that panelpick and panelrank read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sources/source_election.h"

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
