/*
 * Turns a ranking into the summary's text and the JSON result. recordPlace has to run after each
 * decision, while the ranking is under way, because it copies the strengths among the candidates
 * then unplaced; the JSON is later built from those copies. The summary needs only the decisions
 * kept in the run. The last place has no decision of its own, so both outputs take it from the one
 * candidate left without a placed flag.
 */
#include "panelrank/rank_result.h"

#include "input/candidate_labels.h"

namespace {

// Follows the same cases as the notes in placeLines: 3 contenders of which 1 qualifies gives the
// paths of place 1, and 2 qualifying gives the candidate order.
const char* settledBy(const PlaceDecision& decision) {
  if (decision.contenders == 1) return "strengths";
  return decision.qualifying == 1 ? "strongest paths of place 1" : "candidate order";
}

}  // namespace

void recordPlace(std::vector<RankedPlace>& places, const RankRun& run) {
  RankedPlace place;
  place.decision = run.decisions.back();
  for (uint32_t x = 0; x < run.candidateCount; ++x) {
    // The candidate just placed belongs to the matrix it was chosen from, whether or not its flag
    // is already set.
    if (!run.placedFlags[x] || x == place.decision.candidate) place.unplaced.push_back(x);
  }
  for (uint32_t i : place.unplaced) {
    // Picks the unplaced candidates' cells out of the full table, whose rows are candidateCount
    // wide.
    for (uint32_t j : place.unplaced) place.strengths.push_back(i == j ? 0.0 : run.directStrength[size_t{i} * run.candidateCount + j]);
  }
  places.push_back(std::move(place));
}

// Returns the lowest unflagged candidate, which is the last place only once a single one remains;
// 0 if all are flagged.
uint32_t lastPlaced(const RankRun& run) {
  for (uint32_t x = 0; x < run.candidateCount; ++x) {
    if (!run.placedFlags[x]) return x;
  }
  return 0;
}

std::string placeLines(const ResultContext& context, const Election& election, const RankRun& run) {
  std::string text;
  const size_t width = std::to_string(run.candidateCount).size();
  auto line = [&](uint32_t place, uint32_t candidate, const char* note) {
    std::string number = std::to_string(place) + ".";
    // Pads so that the names line up: with 12 candidates the width is 2, and "3." becomes "3. "
    // beside "12.".
    number.resize(width + 1, ' ');
    text += "  " + number + " " + summaryCandidate(context, election, candidate) + note + "\n";
  };
  for (uint32_t p = 0; p < run.decisions.size(); ++p) {
    const PlaceDecision& decision = run.decisions[p];
    const char* note = "";
    if (decision.contenders > 1) {
      note = decision.qualifying > 1 ? "  (settled by candidate order among equally strong candidates)"
                                     : "  (settled by the strongest paths of place 1 among unbeaten candidates)";
    }
    line(p + 1, decision.candidate, note);
  }
  line(run.candidateCount, lastPlaced(run), "");
  return text;
}

std::string rankSummary(const ResultContext& context, const Election& election, const RankRun& run) {
  return summaryHead(context, election, false) + "Places:\n" + placeLines(context, election, run);
}

nlohmann::ordered_json placeJson(const ResultContext& context, const Election& election, const RankedPlace& place,
                                 uint32_t number) {
  const uint32_t c = election.candidateCount;
  nlohmann::ordered_json entry;
  entry["place"] = number;
  entry["candidate"] = candidateJson(context, election, place.decision.candidate);
  entry["settledBy"] = settledBy(place.decision);
  nlohmann::ordered_json labels = nlohmann::ordered_json::array(), rows = nlohmann::ordered_json::array();
  const size_t u = place.unplaced.size();
  for (size_t i = 0; i < u; ++i) {
    labels.push_back(candidateLabel(c, place.unplaced[i], LabelForm::bare));
    // Cuts row i out of the flat matrix: with u = 3, row 1 is elements 3 to 5.
    rows.push_back(std::vector<double>(place.strengths.begin() + i * u, place.strengths.begin() + (i + 1) * u));
  }
  entry["matrix"] = {{"candidates", std::move(labels)}, {"strengths", std::move(rows)}};
  return entry;
}

nlohmann::ordered_json lastPlaceJson(const ResultContext& context, const Election& election, const RankRun& run) {
  nlohmann::ordered_json last;
  last["place"] = election.candidateCount;
  last["candidate"] = candidateJson(context, election, lastPlaced(run));
  last["settledBy"] = "last place";
  return last;
}

nlohmann::ordered_json rankResult(const ResultContext& context, const Election& election, const RankRun& run,
                                  const std::vector<RankedPlace>& places) {
  nlohmann::ordered_json result = resultHead(context, election, false);
  // `list` refers into `result`, so adding another key to `result` while it is in use could leave
  // it dangling.
  nlohmann::ordered_json& list = result["places"] = nlohmann::ordered_json::array();
  for (uint32_t p = 0; p < places.size(); ++p) list.push_back(placeJson(context, election, places[p], p + 1));
  list.push_back(lastPlaceJson(context, election, run));
  return result;
}

void writeRankJson(const std::string& path, const nlohmann::ordered_json& result) {
  // The callback writes nothing, as a ranking has nothing to add through it.
  writeJsonResult(path, result, [](std::FILE*) {});
}
