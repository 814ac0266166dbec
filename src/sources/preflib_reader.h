// Reads the PrefLib ordinal formats: strict or tied orders, complete or
// incomplete (soc, soi, toc, toi).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/char_stream.h"
#include "sources/source_election.h"

// "# KEY: value" header lines (the number of alternatives and every
// alternative's name among them), then data lines "count: 1,{4,3},2" where a
// comma means preferred and braces hold a tie; unlisted alternatives are
// unranked. The header's DATA TYPE, else `typeFromName` (the file name's
// extension, lower case, or empty), says whether ties and incomplete orders
// are allowed. Throws InputError naming `fileName` and the line of the fault.
SourceElection readPreflib(CharStream& stream, const std::string& fileName, std::string_view typeFromName);
