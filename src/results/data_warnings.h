// Data that counts, but probably not as its author meant: one warning of
// each kind, with how often it occurs and where first. The count goes on.
#pragma once

#include <string>
#include <vector>

#include "input/data_file.h"
#include "results/candidate_names.h"

struct DataWarning {
  std::string kind;  // leadingNumbers, strayCharacters, emptyBallots, extraBallots, unnamedCandidates
  uint64_t count = 0, firstLine = 0;  // firstLine 0: no one line
  std::string message;                // names the file and, where there is one, the line
};

std::vector<DataWarning> dataWarnings(const Election& election, const ElectionNames& names);
