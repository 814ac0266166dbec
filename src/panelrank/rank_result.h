// panelrank's result for a person (the summary) and for a script (JSON).
#pragma once

#include <string>
#include <vector>

#include "panelrank/ranking.h"
#include "results/count_result.h"

// What a ranking leaves for its result: each place's decision and the
// strengths it was decided on, as the report lists them.
struct RankedPlace {
  PlaceDecision decision;
  std::vector<uint32_t> unplaced;  // the matrix's candidates, ascending
  std::vector<double> strengths;   // unplaced x unplaced, by rows, 0 on the diagonal
};

// Records the place `run` has just decided.
void recordPlace(std::vector<RankedPlace>& places, const RankRun& run);

// The last candidate, after every place but the last has been recorded.
uint32_t lastPlaced(const RankRun& run);

// The summary's lines of the places, one a place.
std::string placeLines(const ResultContext& context, const Election& election, const RankRun& run);

std::string rankSummary(const ResultContext& context, const Election& election, const RankRun& run);

// One place of the JSON result's `places`, numbered from 1; the last place.
nlohmann::ordered_json placeJson(const ResultContext& context, const Election& election, const RankedPlace& place,
                                 uint32_t number);
nlohmann::ordered_json lastPlaceJson(const ResultContext& context, const Election& election, const RankRun& run);

// The JSON result: the head and every place, each with its matrix.
nlohmann::ordered_json rankResult(const ResultContext& context, const Election& election, const RankRun& run,
                                  const std::vector<RankedPlace>& places);

void writeRankJson(const std::string& path, const nlohmann::ordered_json& result);
