#include "panelpick/pick_result.h"

#include "input/candidate_labels.h"

namespace {

std::string labels(const Election& election, const std::vector<uint32_t>& candidates) {
  std::string text;
  for (uint32_t c : candidates) {
    text += (text.empty() ? "" : ", ") + candidateLabel(election.candidateCount, c, LabelForm::bare);
  }
  return text;
}

std::string members(const ResultContext& context, const Election& election, const PickRun& run, uint32_t set) {
  std::string text;
  for (uint32_t i = 0; i < run.seatCount; ++i) {
    text += "  " + summaryCandidate(context, election, run.winningSet(set)[i]) + "\n";
  }
  return text;
}

nlohmann::ordered_json winningSetJson(const ResultContext& context, const Election& election, const PickRun& run,
                                      uint32_t set) {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (uint32_t i = 0; i < run.seatCount; ++i) members.push_back(candidateJson(context, election, run.winningSet(set)[i]));
  return {{"index", set}, {"members", std::move(members)}};
}

}  // namespace

std::string pickSummary(const ResultContext& context, const Election& election, const PickRun& run,
                        const PickOutcome& outcome) {
  std::string text = summaryHead(context, election, true);
  if (outcome.winners.size() == 1) {
    text += "Elected:\n" + members(context, election, run, outcome.winners[0]);
    if (outcome.unbeaten.size() == 1) {
      text += "Result: unbeaten (one winning set beats every other)\n";
    } else {
      text += "Result: tie between " + std::to_string(outcome.unbeaten.size()) +
              " winning sets, broken by pairwise vote totals (order " + labels(election, outcome.order) + ")\n";
    }
    return text;
  }
  text += "Result: tie left open: " + std::to_string(outcome.winners.size()) +
          " winning sets that neither strongest paths nor pairwise vote totals separate\n";
  for (uint32_t w : outcome.winners) text += "Winning set " + std::to_string(w) + ":\n" + members(context, election, run, w);
  return text;
}

nlohmann::ordered_json pickResult(const ResultContext& context, const Election& election, const PickRun& run,
                                  const PickOutcome& outcome) {
  const uint32_t c = run.candidateCount;
  nlohmann::ordered_json result = resultHead(context, election, true);
  result["unbeaten"] = nlohmann::ordered_json::array();
  for (uint32_t w : outcome.unbeaten) result["unbeaten"].push_back(winningSetJson(context, election, run, w));
  result["tieBreakOrder"] = nlohmann::ordered_json::array();
  for (uint32_t candidate : outcome.order) result["tieBreakOrder"].push_back(candidateLabel(c, candidate, LabelForm::bare));
  result["elected"] = nlohmann::ordered_json::array();
  for (uint32_t w : outcome.winners) result["elected"].push_back(winningSetJson(context, election, run, w));
  result["outcome"] = outcomeWord(outcome);
  return result;
}

void writePickJson(const std::string& path, const nlohmann::ordered_json& result, const PickRun& run) {
  const uint32_t m = run.seatCount, c = run.candidateCount;
  // The candidate sets stand between the head and the outcome.
  nlohmann::ordered_json head = nlohmann::ordered_json::object(), tail = nlohmann::ordered_json::object();
  bool inTail = false;
  for (const auto& [key, value] : result.items()) {
    inTail = inTail || key == "unbeaten";
    (inTail ? tail : head)[key] = value;
  }
  writeJsonResult(path, head, [&](std::FILE* out) {
    // Every candidate set as the report lists it, written one by one: there
    // can be hundreds of thousands.
    std::fputs(",\"candidateSets\":[", out);
    std::vector<uint32_t> set(m + 1);
    for (uint32_t i = 0; i <= m; ++i) set[i] = i;
    for (uint32_t s = 0; s < run.setCount; ++s) {
      if (s > 0) advanceSet(set.data(), m + 1, c);
      nlohmann::ordered_json entry;
      entry["set"] = s + 1;
      nlohmann::ordered_json labels = nlohmann::ordered_json::array();
      for (uint32_t member : set) labels.push_back(candidateLabel(c, member, LabelForm::bare));
      entry["members"] = std::move(labels);
      entry["strengths"] = std::vector<double>(run.strengthTable.begin() + size_t{s} * (m + 1),
                                               run.strengthTable.begin() + size_t{s + 1} * (m + 1));
      std::fputs(((s > 0 ? "," : "") + jsonText(entry)).c_str(), out);
    }
    std::string text = jsonText(tail);
    text.front() = ',';
    text.pop_back();
    std::fputs(("]" + text).c_str(), out);
  });
}
