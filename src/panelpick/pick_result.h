// panelpick's result for a person (the summary) and for a script (JSON).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panelpick/explanation.h"
#include "panelpick/pick_run.h"
#include "panelrank/rank_result.h"
#include "results/count_result.h"

// panelrank's places of the same election, counted beside the result.
struct PickPlaces {
  RankRun run;
  std::vector<RankedPlace> places;
};

// What goes with the outcome into the summary and the JSON result.
struct PickExplained {
  PairwiseTables tables;
  Explanation explanation;
  bool inSummary = false;             // the summary carries the explanation and tables
  std::optional<PickPlaces> places;   // with --places
  std::string differs;                // why the places' first seats are not the elected set; empty: they are
};

// The explanation of the outcome, with the draw from `drawSeed` when the tie is left open.
PickExplained explainPick(const PickRun& run, const Election& election, const ResultContext& context,
                          const PickOutcome& outcome, const std::optional<std::string>& drawSeed, bool showAll);

// Ranks the election as panelrank does, on `threads` processors, writing no
// report, and says whether its first seats differ from the elected sets.
void rankBeside(PickExplained& explained, Election& election, const PickRun& run, const PickOutcome& outcome,
                unsigned threads, const ProgressHook& progress = {});

// The title and counts, the elected candidates by label and name, and how
// the result was reached, in words.
std::string pickSummary(const ResultContext& context, const Election& election, const PickRun& run,
                        const PickOutcome& outcome, const PickExplained& explained);

// The JSON result but for the candidate sets, which can be too many to hold
// twice: the outcome and its explanation, what the audit report shows.
nlohmann::ordered_json pickResult(const ResultContext& context, const Election& election, const PickRun& run,
                                  const PickOutcome& outcome, const PickExplained& explained);

// Writes `result` with the candidate sets and their strengths before its
// outcome.
void writePickJson(const std::string& path, const nlohmann::ordered_json& result, const PickRun& run);
