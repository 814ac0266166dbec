// panelpick's result for a person (the summary) and for a script (JSON).
#pragma once

#include <string>
#include <vector>

#include "panelpick/pick_run.h"
#include "results/count_result.h"

// The title and counts, the elected candidates by label and name, and how
// the result was reached, in words.
std::string pickSummary(const ResultContext& context, const Election& election, const PickRun& run,
                        const PickOutcome& outcome);

// The JSON result but for the candidate sets, which can be too many to hold
// twice: what the audit report shows.
nlohmann::ordered_json pickResult(const ResultContext& context, const Election& election, const PickRun& run,
                                  const PickOutcome& outcome);

// Writes `result` with the candidate sets and their strengths before its
// outcome.
void writePickJson(const std::string& path, const nlohmann::ordered_json& result, const PickRun& run);
