// Reads a cast-vote-record report in the common data format's JSON form.
#pragma once

#include <string>

#include "input/char_stream.h"
#include "sources/source_election.h"

// One ranked contest of the report: `contest` is its id, or empty when the
// report holds one contest, or one that ranks. Each cast-vote record's
// current snapshot gives a ballot line when it holds the contest: a
// selection ranks its candidate at its position's Rank where the position
// has an indication that counts (IsAllocable "yes", or not "no" with
// HasIndication "yes"); equal ranks tie, and a candidate ranked twice keeps
// the better rank. Candidates are the contest's selections in their order,
// named from the election's candidates, then write-ins, named by their text,
// as they first occur. Seats come from the contest's NumberElected. Read in
// one pass, with memory for the marks that count, not the file. Throws
// InputError naming `fileName` and the line; UsageError, listing
// the contests, when only --contest can choose.
SourceElection readCvr(CharStream& stream, const std::string& fileName, const std::string& contest);
