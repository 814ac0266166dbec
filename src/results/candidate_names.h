// The names an election's "E" lines give: a title and, for each candidate,
// a line that starts with the candidate's label, then optionally "=" or ":",
// then the name ("E B Jack Johnson", "E B = Jack Johnson").
#pragma once

#include <string>
#include <vector>

#include "input/data_file.h"

struct ElectionNames {
  std::string title;               // the first "E" line that names no candidate; empty: none
  std::vector<std::string> names;  // one per candidate; empty: no name line
};

// The first name line of a candidate gives its name; a later one for the
// same candidate is passed over.
ElectionNames nameCandidates(const Election& election);

// "B Jack Johnson", or the label alone when the candidate has no name.
std::string labelAndName(const Election& election, const ElectionNames& names, uint32_t candidate);
