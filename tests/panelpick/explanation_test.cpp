// Why the elected set wins: paths worked out by hand on strength tables set
// by hand, a tie broken and a tie left open and drawn in whole runs, and a real
// election's explanation checked link by link against its strength table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/strongest_paths.h"
#include "input/candidate_labels.h"
#include "panelpick/explanation.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string pick = shellQuoted(PANELPICK_PATH), rank = shellQuoted(PANELRANK_PATH);

// The report without its run-time line.
std::string beforeRuntime(const std::string& report) { return report.substr(0, report.rfind("runtime=")); }

// The summary without its last line, the time the count took.
std::string beforeTime(const std::string& console) {
  EXPECT_NE(console.rfind("\ncounted in "), std::string::npos) << console;
  return console.substr(0, console.rfind("\ncounted in ") + 1);
}

struct HandRun {
  PickRun run;
  Election election;
  ResultContext context;
};

HandRun handRun(uint32_t candidates, uint32_t seats, const std::vector<double>& strengths) {
  HandRun hand;
  PickRun& run = hand.run;
  run.candidateCount = candidates;
  run.seatCount = seats;
  run.winningSetCount = binomial(candidates, seats);
  run.setCount = binomial(candidates, seats + 1);
  run.strengthTable = strengths;
  enumerateWinningSets(run);
  hand.election.candidateCount = candidates;
  hand.election.seatCount = seats;
  hand.context.names.names.assign(candidates, "");
  return hand;
}

// A link as "from>to strength set distinguished", sets by labels.
std::string linkText(const PickRun& run, const PathLink& link) {
  char strength[32];
  std::snprintf(strength, sizeof strength, "%g", link.strength);
  return setLabels(run, link.from) + ">" + setLabels(run, link.to) + " " + strength + " set" +
         std::to_string(link.candidateSet + 1) + " " + candidateLabel(run.candidateCount, link.entering, LabelForm::bare);
}

std::vector<std::string> linksOf(const PickRun& run, const StrongestPath& path) {
  std::vector<std::string> links;
  for (const PathLink& link : path.links) links.push_back(linkText(run, link));
  return links;
}

TEST(Explanation, ThreeSetCycleWorkedOutByHand) {
  // One seat among A, B, C: the link {x} -> {y} is the strength of {x, y}
  // with y distinguished. Candidate sets 1 AB, 2 AC, 3 BC, each [first
  // distinguished, second distinguished]. Direct links run in a cycle: A->B 5
  // beats B->A 1, B->C 4 beats C->B 2, C->A 3 beats A->C 2. Along strongest
  // paths A->C is 4 (through B) against 3 back, A->B 5 against 3 (B->C->A),
  // so A is elected. Of its rivals C comes nearest (4 - 3 = 1, B: 5 - 3 = 2).
  struct Case {
    const char* what;
    std::vector<double> strengths;
    std::vector<std::string> toC, backC, toB, backB;
    std::string cLine;
  };
  const Case cases[] = {
      {"the cycle", {1, 5, 3, 2, 2, 4},
       {"A>B 5 set1 B", "B>C 4 set3 C"}, {"C>A 3 set2 A"},
       {"A>B 5 set1 B"}, {"B>C 4 set3 C", "C>A 3 set2 A"},
       "    A beats C: strongest path 4.000000 (through B), strongest path back 3.000000 (direct)"},
      // A->C direct as strong as the path through B: the direct link is the path.
      {"a direct link as strong as a longer path", {1, 5, 3, 4, 2, 4},
       {"A>C 4 set2 C"}, {"C>A 3 set2 A"},
       {"A>B 5 set1 B"}, {"B>C 4 set3 C", "C>A 3 set2 A"},
       "    A beats C: strongest path 4.000000 (direct), strongest path back 3.000000 (direct)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandRun hand = handRun(3, 1, c.strengths);
    const PickOutcome outcome = chooseWinners(hand.run, hand.election, 1);
    ASSERT_EQ(outcome.winners, std::vector<uint32_t>{0});
    const Explanation e = explainOutcome(hand.run, hand.election, hand.context, outcome,
                                         pairwiseTables(hand.election), std::nullopt, false);
    EXPECT_EQ(e.elected, 0u);
    EXPECT_EQ(e.rivalCount, 2u);
    EXPECT_TRUE(e.shownAll);
    ASSERT_EQ(e.rivals.size(), 2u);
    const RivalPaths &rivalC = e.rivals[0], &rivalB = e.rivals[1];
    EXPECT_EQ(rivalC.index, 2u);
    EXPECT_EQ(linksOf(hand.run, rivalC.pathTo), c.toC);
    EXPECT_EQ(linksOf(hand.run, rivalC.pathBack), c.backC);
    EXPECT_EQ(rivalC.pathTo.strength, 4);
    EXPECT_EQ(rivalC.pathBack.strength, 3);
    EXPECT_EQ(rivalC.pathTo.weakest, c.toC.size() - 1);
    EXPECT_EQ(rivalB.index, 1u);
    EXPECT_EQ(linksOf(hand.run, rivalB.pathTo), c.toB);
    EXPECT_EQ(linksOf(hand.run, rivalB.pathBack), c.backB);
    EXPECT_EQ(rivalB.pathBack.weakest, 1u);
    EXPECT_NE(std::find(e.text.begin(), e.text.end(), c.cLine), e.text.end());
    EXPECT_TRUE(e.steps.empty());
    EXPECT_FALSE(e.draw);
  }
}

TEST(Explanation, OfEquallyStrongPathsTheShorterIsShown) {
  // One seat among A..E. From A: A->B->E->D at 9, 9, 5 is found first, then
  // A->C->D at 5, 5, as strong with a link fewer. Every link into A is 0.
  // Candidate sets AB AC AD AE BC BD BE CD CE DE, [first, second] distinguished.
  HandRun hand = handRun(5, 1, {0, 9, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 5, 0, 0, 5, 0});
  const PickOutcome outcome = chooseWinners(hand.run, hand.election, 1);
  ASSERT_EQ(outcome.winners, std::vector<uint32_t>{0});
  const Explanation e = explainOutcome(hand.run, hand.election, hand.context, outcome, pairwiseTables(hand.election),
                                       std::nullopt, false);
  const auto d = std::find_if(e.rivals.begin(), e.rivals.end(), [](const RivalPaths& r) { return r.index == 3; });
  ASSERT_NE(d, e.rivals.end());
  EXPECT_EQ(linksOf(hand.run, d->pathTo), (std::vector<std::string>{"A>C 5 set2 C", "C>D 5 set8 D"}));
  EXPECT_EQ(d->pathBack.strength, 0);
}

TEST(Explanation, ATieThatTheOrderNarrowsButLeavesOpen) {
  // Four candidates, two seats, every strength alike: all six winning sets
  // are unbeaten. The one ballot ranks B alone, so B beats everyone 1:0 and
  // no one else is ordered: the three sets with B stay tied.
  HandRun hand = handRun(4, 2, std::vector<double>(4 * 3, 1.0));
  hand.election = electionFromText("C 4 N 1 M 2 F 2\nB\n1 B\n");
  const PickOutcome outcome = chooseWinners(hand.run, hand.election, 1);
  ASSERT_EQ(outcome.winners, (std::vector<uint32_t>{0, 3, 4}));
  const Explanation e = explainOutcome(hand.run, hand.election, hand.context, outcome,
                                       pairwiseTables(hand.election), std::nullopt, false);
  EXPECT_EQ(e.elected, 0u);
  EXPECT_EQ(e.leftOpen, outcome.winners);
  ASSERT_EQ(e.steps.size(), 2u);
  EXPECT_EQ(e.steps[0].text, "    1. B over A 1:0 (back 0:1), over C 1:0 (back 0:1), over D 1:0 (back 0:1)");
  EXPECT_EQ(e.steps[1].text, "    B: in 3 of the 6 sets still tied; set 2 (A C), set 3 (A D), set 6 (C D) drop out");
  for (const char* line : {"    then none beats all of A C D",
                           "  The tie is left open between set 1 (A B), set 4 (B C), set 5 (B D)."}) {
    EXPECT_NE(std::find(e.text.begin(), e.text.end(), line), e.text.end()) << line;
  }
  // Drawn: the SHA-256 of "x A B", "x B C" and "x B D" (printf '%s' ... | sha256sum).
  const TieDraw draw = drawAmongTied(hand.run, outcome.winners, "x");
  EXPECT_EQ(draw.texts, (std::vector<std::string>{"x A B", "x B C", "x B D"}));
  EXPECT_EQ(draw.digests, (std::vector<std::string>{"a3fe2603b24d3f332f83c3bc72636c0694e851af3ca9e9b2577bae0cdeb0df88",
                                                  "3f54bc1b4d6af0712fbc0e1804881acbd2da32fa364d3d40012704bc7e314efe",
                                                  "382ff77d08c30aefab938f1209b24e9db19893f3192d5efe8dff56a1cd8ced73"}));
  EXPECT_EQ(draw.winner, 4u);  // B D: 382f... is the smallest
}

TEST(Explanation, FirstPreferencesCountATieFirstForEachAndAnAllAlikeBallotForNone) {
  // A and B tied first; everyone alike; B first, C unranked.
  const Election election = electionFromText("C 3 N 3 M 1 F 1\nB\n1 1 1 2\n1 1 1 1\n1 2 1 -1\n");
  const PairwiseTables tables = pairwiseTables(election);
  EXPECT_EQ(tables.firstPreferences, (std::vector<uint32_t>{1, 2, 0}));
  // Rows: A over B, C; B over A, C; C over A, B.
  EXPECT_EQ(tables.voteTotals, (std::vector<uint32_t>{0, 0, 2, 1, 0, 2, 0, 0, 0}));
}

nlohmann::json countJson(const fs::path& folder, const std::string& options, const std::string& data) {
  const ProgramRun run = runCommand(pick + " --quiet --json - " + options + " " + data, folder, "");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return nlohmann::json::parse(run.console);
}

std::vector<std::string> tieBreakTexts(const nlohmann::json& explanation) {
  std::vector<std::string> texts;
  for (const auto& step : explanation["tieBreak"]["steps"]) texts.push_back(step["text"]);
  return texts;
}

TEST(Explanation, TieBrokenByPairwiseTotalsStepByStep) {
  // Candidate set 1 ABC has strengths 2, 3, 3: AB and AC link each other at
  // 3 both ways (a tie), both beat BC (3 against 2). Totals: A over B and C 5
  // to 3 (ACB x3, ABC, CAB / BAC, BCA, CBA), C over B 5 to 3, so the order is
  // A, C, B; A is in both sets, C only in AC.
  TempDir dir;
  writeFile(dir.path / "two.txt", "C 3\nN 8\nM 2\nF 2\nB\n1 ACB\n1 ACB\n1 ACB\n1 ABC\n1 BAC\n1 BCA\n1 CAB\n1 CBA\n");
  const nlohmann::json json = countJson(dir.path, "", "two.txt");
  EXPECT_EQ(json["outcome"], "tie broken");
  EXPECT_EQ(json["firstPreferences"][0]["votes"], 4);
  EXPECT_EQ(json["firstPreferences"][1]["votes"], 2);
  EXPECT_EQ(json["pairwiseTotals"]["totals"], nlohmann::json::parse("[[0,5,5],[3,0,3],[3,5,0]]"));
  const nlohmann::json& e = json["explanation"];
  EXPECT_EQ(e["elected"]["index"], 1);
  EXPECT_EQ(e["tieBreak"]["order"], nlohmann::json::parse(R"(["A","C","B"])"));
  EXPECT_EQ(tieBreakTexts(e), (std::vector<std::string>{
                                  "1. A over B 5:3 (back 3:5), over C 5:3 (back 3:5)",
                                  "2. C over B 5:3 (back 3:5)",
                                  "3. B, the last",
                                  "A: in every set still tied; no change",
                                  "C: in 1 of the 2 sets still tied; set 1 (A B) drops out",
                              }));
  EXPECT_EQ(e["tieBreak"]["steps"][4]["kept"], nlohmann::json::parse("[1]"));
  EXPECT_EQ(e["tieBreak"]["steps"][4]["dropped"], nlohmann::json::parse("[0]"));
  EXPECT_TRUE(e["tieLeftOpen"].is_null());
  EXPECT_TRUE(e["draw"].is_null());
  const nlohmann::json& tied = e["rivals"][0];
  EXPECT_EQ(tied["index"], 0);
  EXPECT_EQ(tied["pathTo"], nlohmann::json::parse(
                                R"({"strength":3.0,"links":[{"from":1,"to":0,"strength":3.0,"candidateSet":1,"distinguished":"B"}],"weakest":0})"));
  EXPECT_EQ(tied["pathBack"]["strength"], 3.0);
  EXPECT_EQ(e["rivals"][1]["pathBack"]["strength"], 2.0);
}

TEST(Explanation, TieLeftOpenAndItsDraw) {
  // A and B mirror each other: their links are 2.5 both ways and every total
  // between them is 2 to 2, so no candidate is ordered and the tie stays open.
  TempDir dir;
  writeFile(dir.path / "mirror.txt", "C 4\nN 5\nM 1\nF 2\nB\n1 ABC\n1 ABC\n1 BAC\n1 BAC\n1 CD\n");
  const nlohmann::json open = countJson(dir.path, "", "mirror.txt");
  const std::string report = readFile(dir.path / "output.txt");
  EXPECT_EQ(open["outcome"], "tie left open");
  EXPECT_EQ(open["elected"].size(), 2u);
  const nlohmann::json& e = open["explanation"];
  EXPECT_TRUE(e["draw"].is_null());
  EXPECT_EQ(e["tieBreak"]["order"].size(), 0u);
  EXPECT_EQ(e["tieLeftOpen"]["sets"], nlohmann::json::parse(
                                          R"([{"index":0,"members":["A"],"number":1},{"index":1,"members":["B"],"number":2}])"));
  EXPECT_EQ(e["rivals"][0]["pathTo"]["strength"], e["rivals"][0]["pathBack"]["strength"]);

  // printf '%s' '2026 A' | sha256sum, and the same for '2026 B': B's is smaller.
  const nlohmann::json drawn = countJson(dir.path, "--draw 2026", "mirror.txt");
  EXPECT_EQ(beforeRuntime(readFile(dir.path / "output.txt")), beforeRuntime(report));
  EXPECT_EQ(drawn["outcome"], "tie settled by draw");
  ASSERT_EQ(drawn["elected"].size(), 1u);
  EXPECT_EQ(drawn["elected"][0]["index"], 1);
  const nlohmann::json& draw = drawn["explanation"]["draw"];
  EXPECT_EQ(draw["seed"], "2026");
  EXPECT_EQ(draw["sets"], nlohmann::json::parse(R"([
      {"index":0,"sha256":"f597ebda2766c547df92f4883d74c99cd75facf570dd1f201c0a8ec366d8db17","text":"2026 A"},
      {"index":1,"sha256":"05b133a1513feb5a7808278d01d067526c4494d6e4460af5fca961ee471eee9f","text":"2026 B"}])"));
  EXPECT_EQ(draw["winner"], 1);
  EXPECT_EQ(drawn["explanation"]["elected"]["index"], 1);

  // The summary numbers the sets as a person counts, beside the report's index.
  const ProgramRun summary = runCommand(pick + " --draw 2026 mirror.txt", dir.path, "");
  EXPECT_NE(summary.console.find("Elected:\n  B\nResult: tie left open: 2 winning sets that neither strongest paths "
                                 "nor pairwise vote totals separate, settled by a draw from the seed \"2026\": set 2 "
                                 "(the report's winning set: 1)\n"),
            std::string::npos)
      << summary.console;
}

// Strongest path values from `source` over links (from, to, strength), by
// repeated relaxation: a check of the program's search by other means.
std::vector<double> widestFrom(uint32_t sets, uint32_t source, const std::vector<std::tuple<uint32_t, uint32_t, double>>& links) {
  std::vector<double> best(sets, -1);
  best[source] = std::numeric_limits<double>::infinity();
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [from, to, strength] : links) {
      const double v = std::min(best[from], strength);
      if (best[from] >= 0 && v > best[to]) best[to] = v, changed = true;
    }
  }
  return best;
}

TEST(Explanation, ARealElectionsPathsAreTheStrengthTablesLinks) {
  TempDir dir;
  const fs::path data = fs::path(SOURCE_DIR) / "tests/data/elections/ireland-2002-dublin-north.txt";
  const nlohmann::json json = countJson(dir.path, "--explain-all", shellQuoted(data.string()));
  const nlohmann::json& sets = json["candidateSets"];
  const nlohmann::json& e = json["explanation"];
  const uint32_t elected = e["elected"]["index"];
  EXPECT_EQ(elected, json["elected"][0]["index"]);
  EXPECT_TRUE(e["shownAll"]);
  const uint32_t winningSets = binomial(12, 4);
  ASSERT_EQ(e["rivalCount"], winningSets - 1);
  ASSERT_EQ(e["rivals"].size(), winningSets - 1);

  // Winning sets by their labels, and every link the strength table gives.
  std::map<std::vector<std::string>, uint32_t> indexOf;
  std::vector<std::vector<std::string>> membersOf(winningSets);
  for (const auto& rival : e["rivals"]) indexOf[rival["members"]] = rival["index"];
  indexOf[e["elected"]["members"]] = elected;
  for (const auto& [members, index] : indexOf) membersOf[index] = members;
  std::vector<std::tuple<uint32_t, uint32_t, double>> links;
  for (const auto& set : sets) {
    const std::vector<std::string> members = set["members"];
    for (size_t l = 0; l < members.size(); ++l) {
      for (size_t m = 0; m < members.size(); ++m) {
        if (m == l) continue;
        std::vector<std::string> from = members, to = members;
        from.erase(from.begin() + l);
        to.erase(to.begin() + m);
        links.emplace_back(indexOf.at(from), indexOf.at(to), set["strengths"][l].get<double>());
      }
    }
  }
  const std::vector<double> forward = widestFrom(winningSets, elected, links);
  std::vector<std::tuple<uint32_t, uint32_t, double>> reversed;
  for (const auto& [from, to, strength] : links) reversed.emplace_back(to, from, strength);
  const std::vector<double> backward = widestFrom(winningSets, elected, reversed);

  double lastMargin = -1;
  for (const auto& rival : e["rivals"]) {
    const uint32_t index = rival["index"];
    SCOPED_TRACE(testing::Message() << "rival " << index);
    EXPECT_EQ(rival["pathTo"]["strength"], forward[index]);
    EXPECT_EQ(rival["pathBack"]["strength"], backward[index]);
    const double margin = forward[index] - backward[index];
    EXPECT_GE(margin, lastMargin) << "nearest first";
    EXPECT_GT(margin, strengthTolerance) << "the elected set beats every rival";
    lastMargin = margin;
    for (const char* way : {"pathTo", "pathBack"}) {
      const nlohmann::json& path = rival[way];
      uint32_t at = way == std::string("pathTo") ? elected : index;
      double least = std::numeric_limits<double>::infinity();
      for (const auto& link : path["links"]) {
        // Each link leaves where the last ended, and its strength is the one
        // the report's candidate set gives with the member coming in distinguished.
        ASSERT_EQ(link["from"], at);
        const nlohmann::json& set = sets[link["candidateSet"].get<size_t>() - 1];
        const std::vector<std::string> members = set["members"];
        const size_t k = std::find(members.begin(), members.end(), link["distinguished"]) - members.begin();
        ASSERT_LT(k, members.size());
        EXPECT_EQ(link["strength"], set["strengths"][k]);
        const std::vector<std::string>&from = membersOf[link["from"]], &to = membersOf[link["to"]];
        std::vector<std::string> both;
        std::set_union(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(both));
        EXPECT_EQ(both, members);
        EXPECT_EQ(std::count(from.begin(), from.end(), members[k]), 0);
        least = std::min(least, link["strength"].get<double>());
        at = link["to"];
      }
      EXPECT_EQ(at, way == std::string("pathTo") ? index : elected);
      EXPECT_EQ(path["strength"], least);
      EXPECT_EQ(path["links"][path["weakest"].get<size_t>()]["strength"], least);
    }
  }
}

TEST(Explanation, TheSummaryPrintsTheJsonsWordsAndTheTables) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 3 N 3 M 1 F 2\nE A Ann\nE B Bob\nE C Cat\nB\n1 ABC\n1 ABC\n1 BCA\n");
  const nlohmann::json json = countJson(dir.path, "", "votes.txt");
  const ProgramRun plain = runCommand(pick + " votes.txt", dir.path, "");
  const ProgramRun run = runCommand(pick + " --explain votes.txt", dir.path, "");
  ASSERT_EQ(run.exitCode, 0);
  std::string words;
  for (const auto& line : json["explanation"]["text"]) words += line.get<std::string>() + "\n";
  EXPECT_EQ(beforeTime(run.console),
            beforeTime(plain.console) + words +
                "First preferences (a ballot that ranks several first counts for each):\n"
                "  A  Ann  2\n  B  Bob  1\n  C  Cat  0\n"
                "Pairwise vote totals (ballots that rank the row's candidate above the column's):\n"
                "    A B C\n  A - 2 2  Ann\n  B 1 - 3  Bob\n  C 1 0 -  Cat\n");
  EXPECT_EQ(json["explanation"]["text"][0], "Why A (the report's winning set: 0) is elected:");
}

TEST(Explanation, PlacesBesideTheResultWithoutPanelranksReport) {
  struct Case {
    const char* what;
    fs::path data;
    bool differs;
  };
  TempDir dir;
  writeFile(dir.path / "votes.txt", "C 3 N 3 M 1 F 2\nB\n1 ABC\n1 ABC\n1 BCA\n");
  const Case cases[] = {
      // D I J L elected; panelrank places J F I D first.
      {"Dublin North", fs::path(SOURCE_DIR) / "tests/data/elections/ireland-2002-dublin-north.txt", true},
      {"A elected and placed first", dir.path / "votes.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = shellQuoted(c.data.string());
    const nlohmann::json plain = countJson(dir.path, "", data);
    const std::string report = readFile(dir.path / "output.txt");
    const nlohmann::json json = countJson(dir.path, "--places", data);
    EXPECT_EQ(beforeRuntime(readFile(dir.path / "output.txt")), beforeRuntime(report));
    EXPECT_FALSE(fs::exists(dir.path / "output1.txt"));
    const ProgramRun ranked = runCommand(rank + " --json - " + data, dir.path, "");
    EXPECT_EQ(json["places"], nlohmann::json::parse(ranked.console)["places"]);
    EXPECT_FALSE(plain.contains("places"));
    EXPECT_TRUE(plain["differs"].is_null());
    EXPECT_EQ(json["differs"].is_string(), c.differs);
    fs::remove(dir.path / "output1.txt");

    const ProgramRun summary = runCommand(pick + " --places " + data, dir.path, "");
    EXPECT_NE(summary.console.find("Places, as panelrank ranks them one at a time:\n  1."), std::string::npos);
    EXPECT_EQ(summary.console.find("panelrank fills one place at a time, so the two can differ.\n") != std::string::npos,
              c.differs);
  }
}

}  // namespace
