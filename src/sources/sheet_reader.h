// Reads a spreadsheet of ballots saved as CSV or TSV, one row per ballot.
#pragma once

#include <string>

#include "input/char_stream.h"
#include "sources/source_election.h"

enum class SheetLayout {
  fromHeader,        // rank columns when a header reads as one, else candidate columns
  candidateColumns,  // a column per candidate, the header its name, each cell a rank
  rankColumns,       // a column per rank ("Rank 1", "1st choice", ...), each cell a name
};

struct SheetOptions {
  SheetLayout layout = SheetLayout::fromHeader;
  char delimiter = 0;  // ',', ';' or '\t'; 0: the one the header line uses most
};

// The header row names the columns: candidates or ranks, and optionally an
// id column (ignored) and a weight or count column (voters behind the row).
// A candidate column's cell is a rank number, or blank, 0 or - for unranked;
// equal numbers tie. A rank column's cell is a candidate's name or blank; a
// name given again later in the row ties everyone ranked since its first
// place with it there, as the data file's ballots write ties (a warning says
// how many rows do). Candidates are numbered in the order the file first names
// them. A byte-order mark and CR LF are read; seats are never given. Throws
// InputError naming `fileName`, the row and the column of the fault.
SourceElection readSheet(CharStream& stream, const std::string& fileName, const SheetOptions& options);

// A rank column's header: "Rank 2", "2nd choice", "Choice 2", "Preference 2",
// "2nd" give 2; anything else 0.
uint32_t rankColumnNumber(const std::string& header);
