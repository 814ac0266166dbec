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

// The candidate sets with their strengths, and the outcome.
void writePickJson(const std::string& path, const ResultContext& context, const Election& election,
                   const PickRun& run, const PickOutcome& outcome);
