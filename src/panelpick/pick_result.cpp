/*
 * Turns a finished count into a plain-text summary and a JSON result, both fed by one
 * PickExplained. explainPick fills it with the tables, the explanation and a draw if one is due;
 * rankBeside may then add the one-at-a-time places, and must come second because it compares them
 * with the elected set found there. pickSummary and pickResult only read it, so text and JSON rest
 * on the same decision. writePickJson cuts the result in two at the key "unbeaten" and writes the
 * candidate sets between the halves, so it depends on the order in which pickResult adds its keys.
 */
#include "panelpick/pick_result.h"

#include <algorithm>

#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "panelrank/ranking.h"

namespace {

// The comma goes before a label once `text` holds something, so there is none at either end; an
// empty list gives an empty string.
std::string labels(const Election& election, const std::vector<uint32_t>& candidates) {
  std::string text;
  for (uint32_t c : candidates) {
    text += (text.empty() ? "" : ", ") + candidateLabel(election.candidateCount, c, LabelForm::bare);
  }
  return text;
}

// Every line ends with a line break, the last one too, so callers can append their next line
// directly.
std::string members(const ResultContext& context, const Election& election, const PickRun& run, uint32_t set) {
  std::string text;
  for (uint32_t i = 0; i < run.seatCount; ++i) {
    text += "  " + summaryCandidate(context, election, run.winningSet(set)[i]) + "\n";
  }
  return text;
}

// `index` is the 0-based set number that the rest of the result also uses to refer to a winning
// set.
nlohmann::ordered_json winningSetJson(const ResultContext& context, const Election& election, const PickRun& run,
                                      uint32_t set) {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (uint32_t i = 0; i < run.seatCount; ++i) members.push_back(candidateJson(context, election, run.winningSet(set)[i]));
  return {{"index", set}, {"members", std::move(members)}};
}

// Gives bare labels only, where winningSetJson gives a whole object per candidate.
nlohmann::ordered_json setMembers(const PickRun& run, uint32_t set) {
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (uint32_t i = 0; i < run.seatCount; ++i) {
    members.push_back(candidateLabel(run.candidateCount, run.winningSet(set)[i], LabelForm::bare));
  }
  return members;
}

nlohmann::ordered_json pathJson(const PickRun& run, const StrongestPath& path) {
  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const PathLink& link : path.links) {
    // The stored candidate set is 0-based and goes out 1-based, to match the "set" numbers
    // writePickJson gives: a stored 0 is written as 1, the first entry of candidateSets. `from`
    // and `to` are winning-set indexes and stay 0-based.
    links.push_back({{"from", link.from},
                     {"to", link.to},
                     {"strength", link.strength},
                     {"candidateSet", link.candidateSet + 1},
                     {"distinguished", candidateLabel(run.candidateCount, link.entering, LabelForm::bare)}});
  }
  // `weakest` is a 0-based position in `links`, not a set number: 1 means the second link.
  return {{"strength", path.strength}, {"links", std::move(links)}, {"weakest", path.weakest}};
}


nlohmann::ordered_json tieBreakJson(const Election& election, const Explanation& explanation) {
  const uint32_t c = election.candidateCount;
  nlohmann::ordered_json order = nlohmann::ordered_json::array(), steps = nlohmann::ordered_json::array();
  for (uint32_t x : explanation.order) order.push_back(candidateLabel(c, x, LabelForm::bare));
  for (const TieBreakStep& step : explanation.steps) {
    nlohmann::ordered_json entry;
    // Drops the indent the text carries for the console. The text needs at least one character
    // that is not a blank, as substr throws when the search finds none.
    entry["text"] = step.text.substr(step.text.find_first_not_of(' '));
    entry["kind"] = step.ordering ? "order" : "keep";
    entry["candidate"] = candidateLabel(c, step.candidate, LabelForm::bare);
    if (step.ordering) {
      nlohmann::ordered_json against = nlohmann::ordered_json::array();
      // `against`, `paths` and `pathsBack` run in parallel: entry i of each concerns the same
      // opponent, so all three must have the same length.
      for (size_t i = 0; i < step.against.size(); ++i) {
        // Each path becomes an array of two numbers, support before opposition; readers have to
        // rely on that order.
        against.push_back({{"label", candidateLabel(c, step.against[i], LabelForm::bare)},
                           {"path", {step.paths[i].support, step.paths[i].opposition}},
                           {"pathBack", {step.pathsBack[i].support, step.pathsBack[i].opposition}}});
      }
      entry["against"] = std::move(against);
    } else {
      // Set indexes, not labels; an entry has either these two keys or `against`, depending on its
      // kind.
      entry["kept"] = step.kept;
      entry["dropped"] = step.dropped;
    }
    steps.push_back(std::move(entry));
  }
  return {{"order", std::move(order)}, {"steps", std::move(steps)}};
}

// Adds its keys to `tail` in the order they are to appear, since ordered_json keeps the order of
// insertion.
void addExplanationJson(nlohmann::ordered_json& tail, const ResultContext& context, const Election& election,
                        const PickRun& run, const PickExplained& explained) {
  const uint32_t c = election.candidateCount;
  const PairwiseTables& tables = explained.tables;
  const Explanation& explanation = explained.explanation;
  nlohmann::ordered_json first = nlohmann::ordered_json::array();
  for (uint32_t x = 0; x < c; ++x) {
    nlohmann::ordered_json entry = candidateJson(context, election, x);
    entry["votes"] = tables.firstPreferences[x];
    first.push_back(std::move(entry));
  }
  tail["firstPreferences"] = std::move(first);
  nlohmann::ordered_json candidates = nlohmann::ordered_json::array(), totals = nlohmann::ordered_json::array();
  for (uint32_t x = 0; x < c; ++x) {
    candidates.push_back(candidateLabel(c, x, LabelForm::bare));
    // Cuts row x out of the flat table: with 4 candidates, row 2 is elements 8 to 11. The product
    // is taken in size_t, so it can't wrap at 32 bits.
    totals.push_back(std::vector<uint32_t>(tables.voteTotals.begin() + size_t{x} * c,
                                           tables.voteTotals.begin() + size_t{x + 1} * c));
  }
  tail["pairwiseTotals"] = {{"candidates", std::move(candidates)}, {"totals", std::move(totals)}};

  nlohmann::ordered_json json;
  json["elected"] = {{"index", explanation.elected}, {"members", setMembers(run, explanation.elected)}};
  json["rivals"] = nlohmann::ordered_json::array();
  // Rivals come closest first, so number 1 is the closest; `index` remains the winning set's own
  // number.
  for (size_t i = 0; i < explanation.rivals.size(); ++i) {
    const RivalPaths& rival = explanation.rivals[i];
    json["rivals"].push_back({{"index", rival.index},
                              {"members", setMembers(run, rival.index)},
                              {"number", i + 1},
                              {"pathTo", pathJson(run, rival.pathTo)},
                              {"pathBack", pathJson(run, rival.pathBack)}});
  }
  json["rivalCount"] = explanation.rivalCount;
  json["shownAll"] = explanation.shownAll;
  // A default-built JSON value is null. tieBreak, tieLeftOpen and draw are thus present in every
  // result, and null says that the case did not arise.
  json["tieBreak"] = explanation.tied.empty() ? nlohmann::ordered_json() : tieBreakJson(election, explanation);
  json["tieLeftOpen"] = nlohmann::ordered_json();
  if (explanation.tieLeftOpen) {
    nlohmann::ordered_json sets = nlohmann::ordered_json::array();
    for (uint32_t set : explanation.leftOpen) {
      // The number is the place among all tied sets, not among those left open: with 4, 9 and 12
      // tied and 9 and 12 left open, they get 2 and 3. pickSummary numbers sets the same way.
      sets.push_back({{"index", set}, {"members", setMembers(run, set)}, {"number", tiedNumber(explanation.tied, set)}});
    }
    json["tieLeftOpen"] = {{"sets", std::move(sets)}, {"why", explanation.whyLeftOpen}};
  }
  json["draw"] = nlohmann::ordered_json();
  if (explanation.draw) {
    const TieDraw& draw = *explanation.draw;
    nlohmann::ordered_json sets = nlohmann::ordered_json::array();
    // `sets`, `digests` and `texts` are parallel, one entry per tied set.
    for (size_t i = 0; i < draw.sets.size(); ++i) {
      sets.push_back({{"index", draw.sets[i]}, {"sha256", draw.digests[i]}, {"text", draw.texts[i]}});
    }
    // `winner` is a winning-set index like those in `sets`, not a position in that list.
    json["draw"] = {{"seed", draw.seed}, {"procedure", drawProcedure}, {"sets", std::move(sets)}, {"winner", draw.winner}};
  }
  json["text"] = explanation.text;
  tail["explanation"] = std::move(json);
  // Unlike the null keys above, `places` is left out altogether when nothing was ranked.
  if (explained.places) {
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    for (uint32_t p = 0; p < explained.places->places.size(); ++p) {
      places.push_back(placeJson(context, election, explained.places->places[p], p + 1));
    }
    places.push_back(lastPlaceJson(context, election, explained.places->run));
    tail["places"] = std::move(places);
  }
  // Null both when the ranking agrees with the elected set and when there was no ranking; whether
  // `places` is present tells the two apart.
  tail["differs"] = explained.differs.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(explained.differs);
}

}  // namespace

PickExplained explainPick(const PickRun& run, const Election& election, const ResultContext& context,
                          const PickOutcome& outcome, const std::optional<std::string>& drawSeed, bool showAll) {
  PickExplained explained;
  explained.tables = pairwiseTables(election);
  std::optional<TieDraw> draw;
  // A seed counts only if several winners remain. With a single winner it is ignored and `draw`
  // stays empty.
  if (drawSeed && outcome.winners.size() > 1) draw = drawAmongTied(run, outcome.winners, *drawSeed);
  explained.explanation = explainOutcome(run, election, context, outcome, explained.tables, draw, showAll);
  return explained;
}

void rankBeside(PickExplained& explained, Election& election, const PickRun& run, const PickOutcome& outcome,
                unsigned threads, const ProgressHook& progress) {
  // rankCandidates gets the election as a mutable object, so the seat count is kept here and put
  // back right after it, before anything below or in the callers reads it.
  const uint32_t seats = election.seatCount;
  ReportFile nowhere{"/dev/null"};  // the ranking's report is written nowhere
  PickPlaces ranked;
  ranked.run = rankCandidates(
      election, nowhere, threads, [&](const RankRun& place) { recordPlace(ranked.places, place); }, progress);
  election.seatCount = seats;
  std::vector<uint32_t> first;
  // Takes the candidates of the first `seats` places, so the ranking must have decided at least
  // that many.
  for (uint32_t p = 0; p < seats; ++p) first.push_back(ranked.run.decisions[p].candidate);
  // std::equal below compares position by position with a winning set in ascending order, so the
  // places' order has to go: places 3, 0, 2 become 0, 2, 3.
  std::sort(first.begin(), first.end());
  const std::vector<uint32_t> drawn = {explained.explanation.elected};
  // After a draw only the drawn set counts as elected. In a tie left open every winner is
  // compared, and agreement with one of them is enough.
  const std::vector<uint32_t>& elected = explained.explanation.draw ? drawn : outcome.winners;
  const bool same = std::any_of(elected.begin(), elected.end(), [&](uint32_t w) {
    return std::equal(first.begin(), first.end(), run.winningSet(w));
  });
  if (!same) {
    explained.differs = "The first " + countOf(seats, "place") +
                        " are not the elected set: panelpick compares whole sets of seats with one another and "
                        "panelrank fills one place at a time, so the two can differ.";
  }
  explained.places = std::move(ranked);
}

std::string pickSummary(const ResultContext& context, const Election& election, const PickRun& run,
                        const PickOutcome& outcome, const PickExplained& explained) {
  std::string text = summaryHead(context, election, true);
  const Explanation& explanation = explained.explanation;
  if (outcome.winners.size() == 1) {
    text += "Elected:\n" + members(context, election, run, outcome.winners[0]);
    // One winner can come about in two ways: one unbeaten set, or several that the tie-break cut
    // down to one. With 3 unbeaten and 1 winner the text speaks of a tie between 3.
    if (outcome.unbeaten.size() == 1) {
      text += "Result: unbeaten (one winning set beats every other)\n";
    } else {
      text += "Result: tie between " + std::to_string(outcome.unbeaten.size()) +
              " winning sets, broken by pairwise vote totals (order " + labels(election, outcome.order) + ")\n";
    }
  } else if (explanation.draw) {
    const TieDraw& draw = *explanation.draw;
    text += "Elected:\n" + members(context, election, run, draw.winner);
    // Counts the sets still tied after the tie-break, yet numbers the drawn one among all unbeaten
    // sets, so the set number can be larger than the count.
    text += "Result: tie left open: " + std::to_string(outcome.winners.size()) +
            " winning sets that neither strongest paths nor pairwise vote totals separate, settled by a draw from "
            "the seed \"" + printableText(draw.seed) + "\": set " + std::to_string(tiedNumber(outcome.unbeaten, draw.winner)) +
            " (the report's winning set: " + std::to_string(draw.winner) + ")\n";
  } else {
    text += "Result: tie left open: " + std::to_string(outcome.winners.size()) +
            " winning sets that neither strongest paths nor pairwise vote totals separate\n";
    for (uint32_t w : outcome.winners) {
      text += "Set " + std::to_string(tiedNumber(outcome.unbeaten, w)) + " (the report's winning set: " + std::to_string(w) +
              "):\n" + members(context, election, run, w);
    }
  }
  // Governs the console text only; addExplanationJson writes the explanation whatever this flag
  // says.
  if (explained.inSummary) {
    for (const std::string& line : explanation.text) text += line + "\n";
    text += tablesText(context, election, explained.tables);
  }
  if (explained.places) {
    text += "Places, as panelrank ranks them one at a time:\n" + placeLines(context, election, explained.places->run);
    if (!explained.differs.empty()) text += explained.differs + "\n";
  }
  return text;
}

nlohmann::ordered_json pickResult(const ResultContext& context, const Election& election, const PickRun& run,
                                  const PickOutcome& outcome, const PickExplained& explained) {
  const uint32_t c = run.candidateCount;
  nlohmann::ordered_json result = resultHead(context, election, true);
  // Has to be the first key after the head: writePickJson starts the second half of the file here.
  result["unbeaten"] = nlohmann::ordered_json::array();
  for (uint32_t w : outcome.unbeaten) result["unbeaten"].push_back(winningSetJson(context, election, run, w));
  result["tieBreakOrder"] = nlohmann::ordered_json::array();
  for (uint32_t candidate : outcome.order) result["tieBreakOrder"].push_back(candidateLabel(c, candidate, LabelForm::bare));
  const Explanation& explanation = explained.explanation;
  result["elected"] = nlohmann::ordered_json::array();
  // A draw leaves one set in `elected`; without one, all winners are listed, so a tie left open
  // gives several entries.
  if (explanation.draw) {
    result["elected"].push_back(winningSetJson(context, election, run, explanation.draw->winner));
  } else {
    for (uint32_t w : outcome.winners) result["elected"].push_back(winningSetJson(context, election, run, w));
  }
  result["outcome"] = explanation.draw ? "tie settled by draw" : outcomeWord(outcome);
  addExplanationJson(result, context, election, run, explained);
  return result;
}

void writePickJson(const std::string& path, const nlohmann::ordered_json& result, const PickRun& run) {
  const uint32_t m = run.seatCount, c = run.candidateCount;
  // The candidate sets stand between the head and the outcome.
  nlohmann::ordered_json head = nlohmann::ordered_json::object(), tail = nlohmann::ordered_json::object();
  // Once set it stays set, so "unbeaten" and every key after it go to the tail. Without that key
  // everything would land in the head and the tail would be empty.
  bool inTail = false;
  for (const auto& [key, value] : result.items()) {
    inTail = inTail || key == "unbeaten";
    (inTail ? tail : head)[key] = value;
  }
  writeJsonResult(path, head, [&](std::FILE* out) {
    // Every candidate set as the report lists it, written one by one: there
    // can be hundreds of thousands.
    std::fputs(",\"candidateSets\":[", out);
    // A candidate set has one member more than there are seats. The walk starts at 0, 1, ..., m.
    std::vector<uint32_t> set(m + 1);
    for (uint32_t i = 0; i <= m; ++i) set[i] = i;
    for (uint32_t s = 0; s < run.setCount; ++s) {
      // The strength table holds no members, so the set must move on exactly once per row to stay
      // in step with it; the first row uses the starting set as it is.
      if (s > 0) advanceSet(set.data(), m + 1, c);
      nlohmann::ordered_json entry;
      entry["set"] = s + 1;
      nlohmann::ordered_json labels = nlohmann::ordered_json::array();
      for (uint32_t member : set) labels.push_back(candidateLabel(c, member, LabelForm::bare));
      entry["members"] = std::move(labels);
      // Row s has one strength per member, in the members' order: with 2 seats, row 3 is elements
      // 9 to 11.
      entry["strengths"] = std::vector<double>(run.strengthTable.begin() + size_t{s} * (m + 1),
                                               run.strengthTable.begin() + size_t{s + 1} * (m + 1));
      std::fputs(((s > 0 ? "," : "") + jsonText(entry)).c_str(), out);
    }
    std::string text = jsonText(tail);
    // Makes the tail's object continue the one already open: the opening brace becomes a comma and
    // the closing one is dropped, so {"a":1} turns into ,"a":1. The tail needs at least one key,
    // or a lone comma would remain.
    text.front() = ',';
    text.pop_back();
    std::fputs(("]" + text).c_str(), out);
  });
}
