// A check of a ballot file before it is counted: every problem found in it
// at once, and each candidate's first preferences by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sources/source_election.h"
#include "sources/source_problems.h"

struct CheckReport {
  std::string fileName;  // as messages name it
  std::string format;    // "BLT file", "data file", ...
  uint32_t candidateCount = 0;
  uint32_t seatCount = 0;  // 0: the file gives none
  uint64_t ballotLines = 0, voterCount = 0;
  std::vector<std::string> candidateNames;  // one per candidate; empty: none
  std::vector<uint64_t> firstPreferences;   // per candidate: the voters who rank it first, alone or tied
  uint64_t tiedFirstVoters = 0;             // voters who rank several candidates first
  SourceProblems problems;
  std::vector<std::string> warnings;  // what converts, though perhaps not as meant
  std::vector<std::string> refusals;  // what keeps the file as a whole from being counted
};

// Counts, names and first preferences from what a converter's reader gave.
void tallySource(CheckReport& report, const SourceElection& source);

// Adds one ballot (or `voters` equal ones) ranking `ranks[c]` for candidate c
// (unranked: 0xFFFFFFFF) to the first preferences.
void tallyFirstPreferences(CheckReport& report, const uint32_t* ranks, uint64_t voters);

// No refusal and no problem that a conversion or count refuses.
bool countableAsItIs(const CheckReport& report);

void writeCheckReport(std::FILE* out, const CheckReport& report);
