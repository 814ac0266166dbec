// The picture of a panelpick result: the elected set and its closest rival
// winning sets as nodes, the links of the strongest paths between them with
// their strengths, in the DOT language.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The members (labels) of the winning set with this index: the sets are
// numbered in lexicographic order of their members, as the report numbers
// them. Empty when the index is out of range.
std::vector<std::string> winningSetMembers(const nlohmann::ordered_json& result, uint64_t index);

// The graph of the result's explanation; with no explanation, the elected
// set (or the sets of a tie left open) alone. Empty for a result that has no
// winning sets (panelrank's).
std::string resultGraphDot(const nlohmann::ordered_json& result);

// A path strength as the report prints strengths: six decimals.
std::string strengthText(double strength);
