// The audit report and its picture, from JSON results made by hand: what the
// page says of each part of a result, that text from the data file cannot
// break out of its place, and that nothing but the result moves its bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "input/input_error.h"
#include "panelpick/pick_run.h"
#include "picture/graph_svg.h"
#include "results/audit_report.h"
#include "results/result_graph.h"

namespace {

using Json = nlohmann::ordered_json;

// Four candidates for two seats, winning sets 0 AB, 1 AC, 2 AD, 3 BC, 4 BD,
// 5 CD. A C is elected; A B is the closest rival: A C beats it directly, and
// its way back runs through B C, whose first link is the weakest. A name
// carries markup and quotes.
const char* cycleResult = R"json({
 "program":"panelpick","version":"9.9.9",
 "dataFile":{"path":"votes <1>.txt","sha256":"ab12"},
 "title":"Club & \"friends\"",
 "candidates":[{"label":"A","name":"<b>Ann</b> & 'Al'"},{"label":"B","name":"Bob"},
               {"label":"C","name":"Cat"},{"label":"D","name":null}],
 "seats":2,"ballots":7,"ballotTypes":5,
 "warnings":[{"kind":"emptyBallots","count":1,"firstLine":9,"message":"1 ballot <ranks> nobody"}],
 "threads":4,"runtimeSeconds":0.25,
 "unbeaten":[{"index":1,"members":[{"label":"A","name":"<b>Ann</b> & 'Al'"},{"label":"C","name":"Cat"}]}],
 "tieBreakOrder":[],
 "elected":[{"index":1,"members":[{"label":"A","name":"<b>Ann</b> & 'Al'"},{"label":"C","name":"Cat"}]}],
 "outcome":"unbeaten",
 "firstPreferences":[{"label":"A","name":null,"votes":3},{"label":"B","name":null,"votes":2.5},
                     {"label":"C","name":null,"votes":1.5},{"label":"D","name":null,"votes":0}],
 "pairwiseTotals":{"candidates":["A","B","C","D"],
                   "totals":[[0,4,5,7],[3,0,4,6],[2,3,0,6],[0,1,1,0]]},
 "explanation":{
   "elected":{"index":1,"members":["A","C"]},
   "rivals":[
     {"index":0,"members":["A","B"],"number":1,
      "pathTo":{"strength":5.5,"links":[{"from":1,"to":0,"strength":5.5}],"weakest":0},
      "pathBack":{"strength":4,"links":[{"from":0,"to":3,"strength":4},{"from":3,"to":1,"strength":6}],"weakest":0}},
     {"index":3,"members":["B","C"],"number":2,
      "pathTo":{"strength":7,"links":[{"from":1,"to":3,"strength":7}],"weakest":0},
      "pathBack":{"strength":6,"links":[{"from":3,"to":1,"strength":6}],"weakest":0}}],
   "rivalCount":5,"shownAll":false,
   "tieBreak":null,"tieLeftOpen":null,"draw":null,
   "text":["A C beats A B: strongest path 5.500000 (direct), strongest path back 4.000000 (through B C)"]},
 "places":[{"place":1,"candidate":{"label":"A","name":"Ann"},"settledBy":"strengths"},
           {"place":2,"candidate":{"label":"B","name":"Bob"},"settledBy":"strengths"}],
 "differs":"panelpick compares whole sets and panelrank fills one place at a time, so the two can differ.",
 "reportFiles":[{"path":"output.txt","sha256":"whole1","sha256BeforeRuntime":"steady1"},
                {"path":"sets.dot","sha256":"dot1"}]
})json";

// Each call parses the text anew, so a test may change or erase keys in its own copy without
// touching what the other tests see.
Json cycle() { return Json::parse(cycleResult); }

TEST(AuditReport, ShowsEachPartOfTheResult) {
  // The three page fields are the command line, the picture and the date. They come from outside
  // the JSON result, so the test gives them here.
  const std::string html = auditReportHtml(cycle(), {"--html a.html votes.txt", "", "2026-12-21 18:03:00 UTC"});
  const char* parts[] = {
      "<title>Audit report: Club &amp; &quot;friends&quot;</title>",
      "<code>votes &lt;1&gt;.txt</code>", "ab12", "panelpick 9.9.9", "<code>--html a.html votes.txt</code>",
      "4 candidates, 2 seats, 7 ballots, 5 ballot types", "2026-12-21 18:03:00 UTC",
      "<li>1 ballot &lt;ranks&gt; nobody</li>",
      "Unbeaten: one winning set beats every other along strongest paths.",
      "<span class=\"label\">A</span>&lt;b&gt;Ann&lt;/b&gt; &amp; &#39;Al&#39;",
      "A C beats A B: strongest path 5.500000 (direct)",
      "2 of 5 rival winning sets",
      // the path back through B C, its weakest (first) link marked
      "A B \u2192 <span class=\"weakest\">4.000000</span> \u2192 B C \u2192 <span>6.000000</span> \u2192 A C",
      "A C \u2192 <span class=\"weakest\">5.500000</span> \u2192 A B (direct)",
      "<td class=\"number\">2.5</td>", "<td class=\"number\">1.5</td>",
      "panelpick compares whole sets and panelrank fills one place at a time",
      "Places, one at a time (as panelrank ranks)",
      "steady1", "dot1", "without its last line, the run time",
      picturePlaceholder,
  };
  // The parts are looked for anywhere in the page, so their order is not tested. EXPECT lets the
  // loop go on and name every part that is missing, not just the first.
  for (const char* part : parts) EXPECT_NE(html.find(part), std::string::npos) << part;
  // The whole digest of a report that holds its run time would differ on every run.
  EXPECT_EQ(html.find("whole1"), std::string::npos);
  // The escaped name is among the parts above. This is the other half: the raw tag must not turn
  // up in any second place where the same name is printed.
  EXPECT_EQ(html.find("<b>Ann"), std::string::npos);
}

TEST(AuditReport, AsksForNothingAndRunsNothing) {
  Json result = cycle();
  // A real drawing goes into the page, not a stub, so the search below also covers whatever
  // references the SVG text would bring with it.
  const std::string html = auditReportHtml(result, {"", drawGraphSvg(resultGraphDot(result)), ""});
  // Each of these would make a browser fetch something or run code. They are matched as plain text
  // over the whole page, so a harmless sentence holding one of them would fail the test too.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link", "<iframe", "<object"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(html.find("Date"), std::string::npos);
}

TEST(AuditReport, RunTimeAndThreadsLeaveTheBytesAsTheyAre) {
  // The two results differ in these values alone: threads 4 against 1, run time 0.25 against 12.5
  // seconds.
  Json other = cycle();
  other["threads"] = 1;
  other["runtimeSeconds"] = 12.5;
  const AuditPage page{"votes.txt", "<svg></svg>", ""};
  // Both pages get the same command line, picture and date, so a difference in the bytes could
  // only come from the two values changed above.
  EXPECT_EQ(auditReportHtml(cycle(), page), auditReportHtml(other, page));
}

TEST(AuditReport, TiesTheirBreakAndTheDraw) {
  Json result = cycle();
  result["outcome"] = "tie left open";
  // Index 4 is B D in the numbering of the fixture, so the two tied sets, A C and B D, share no
  // candidate, which is the reason given below for leaving the tie open.
  result["elected"].push_back({{"index", 4}, {"members", {{{"label", "B"}, {"name", "Bob"}}, {{"label", "D"}, {"name", nullptr}}}}});
  // The reference points into result. The keys set through it exist already as null, and no key is
  // added to result itself afterwards, which could move an ordered_json object's elements and
  // leave the reference dangling.
  Json& explanation = result["explanation"];
  // Nested braces become an object only if every element is a pair that starts with a string. The
  // list C, A has no pairs, so it stays an array.
  explanation["tieBreak"] = {{"order", {"C", "A"}}, {"steps", {{{"text", "C beats A: 5 votes against 2"}}}}};
  explanation["tieLeftOpen"] = {{"sets", {{{"index", 1}, {"members", {"A", "C"}}, {"number", 1}},
                                          {{"index", 4}, {"members", {"B", "D"}}, {"number", 2}}}},
                                {"why", "no candidate is in one set and not the other"}};
  // The draw names its sets by index alone, so the page has to find the labels itself: winner 1
  // must come out as A C. Read as a position in this list, 1 would wrongly give B D.
  explanation["draw"] = {{"seed", "<seed>"}, {"procedure", "the smallest SHA-256 wins"},
                         {"sets", {{{"index", 1}, {"sha256", "0f"}}, {{"index", 4}, {"sha256", "a0"}}}},
                         {"winner", 1}};
  const std::string html = auditReportHtml(result, {});
  const char* parts[] = {
      "The tie is left open: 2 winning sets", "<h3>Set 1 (the report&#39;s winning set: 1)</h3>",
      "<h3>Set 2 (the report&#39;s winning set: 4)</h3>",
      "Order: C A", "<li>C beats A: 5 votes against 2</li>",
      "Set 2: B D (the report&#39;s winning set: 4)", "no candidate is in one set and not the other",
      "Seed: &lt;seed&gt;", "the smallest SHA-256 wins", "B D (the report&#39;s winning set: 4)", "The draw elects A C (the report&#39;s winning set: 1).",
  };
  for (const char* part : parts) EXPECT_NE(html.find(part), std::string::npos) << part;
}

// A panelrank result is made from the same fixture by taking away the keys about whole winning
// sets. The page must then leave out the result section and the picture's placeholder.
TEST(AuditReport, PanelranksOwnPlaces) {
  Json result = cycle();
  result["program"] = "panelrank";
  for (const char* key : {"seats", "unbeaten", "tieBreakOrder", "elected", "outcome", "explanation", "differs"}) {
    result.erase(key);
  }
  const std::string html = auditReportHtml(result, {});
  // The heading is the short one. With a panelpick result the same section is called "Places, one
  // at a time (as panelrank ranks)", as the first test expects.
  EXPECT_NE(html.find("<h2 id=\"places\">Places</h2>"), std::string::npos);
  EXPECT_EQ(html.find("id=\"result\""), std::string::npos);
  EXPECT_EQ(html.find(picturePlaceholder), std::string::npos);
  // With no elected sets and no explanation there is nothing to draw, which the graph function
  // tells by an empty text, not by an exception.
  EXPECT_EQ(resultGraphDot(result), "");
}

TEST(AuditReport, DateOnlyFromSourceDateEpoch) {
  EXPECT_EQ(sourceDate(nullptr), std::nullopt);
  // Zero is a real time, the start of the epoch, and must not be taken for an unset variable.
  EXPECT_EQ(sourceDate("0"), "1970-01-01 00:00:00 UTC");
  // 1798221780 is 20812 whole days and 64980 seconds after the epoch, and 64980 seconds are 18
  // hours and 3 minutes.
  EXPECT_EQ(sourceDate("1798221780"), "2026-12-25 18:03:00 UTC");
  // The whole text must be a plain count of seconds: a sign, trailing letters or a fraction is
  // refused, and so is a number that would lie hundreds of thousands of years ahead.
  for (const char* wrong : {"", "-1", "12x", "1.5", "9999999999999"}) {
    EXPECT_THROW(sourceDate(wrong), ReportError) << wrong;
  }
}

TEST(ResultGraph, WinningSetMembersInTheReportsOrder) {
  const Json result = cycle();
  EXPECT_EQ(winningSetMembers(result, 0), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(winningSetMembers(result, 3), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(winningSetMembers(result, 5), (std::vector<std::string>{"C", "D"}));
  // Two of four candidates give six sets, numbered 0 to 5, so 6 is the first index out of range.
  // It gives an empty list and does not throw.
  EXPECT_TRUE(winningSetMembers(result, 6).empty());

  // Against the program's own list, over every set of 4 of 12.
  PickRun run;
  run.candidateCount = 12;
  run.seatCount = 4;
  // There are 495 winning sets of 4 among 12, and 792 candidate sets of 5, one member more than
  // there are seats. Both counts are in place before the enumeration fills the run.
  run.winningSetCount = binomial(12, 4);
  run.setCount = binomial(12, 5);
  enumerateWinningSets(run);
  // Seats and candidate labels are all this result holds, so the members must be worked out from
  // these two and the index.
  Json twelve = {{"seats", 4}, {"candidates", Json::array()}};
  for (char label = 'A'; label < 'A' + 12; ++label) twelve["candidates"].push_back({{"label", std::string(1, label)}});
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    std::vector<std::string> expected;
    // The run keeps members as candidate numbers from 0, so 0 becomes A and 11 becomes L.
    for (uint32_t i = 0; i < 4; ++i) expected.push_back(std::string(1, static_cast<char>('A' + run.winningSet(w)[i])));
    // ASSERT stops at the first wrong set, since one slip in the order would otherwise be reported
    // for hundreds of sets.
    ASSERT_EQ(winningSetMembers(twelve, w), expected) << "winning set " << w;
  }
}

TEST(ResultGraph, NodesForTheSetsThatMatterAndOneArrowPerLink) {
  const std::string dot = resultGraphDot(cycle());
  // The elected set first and marked, the rivals in their order; B C both a
  // rival and a set a path runs through.
  const std::regex nodes(R"re(\n  s(\d+) \[label="([^"]*)")re");
  std::vector<std::string> seen;
  // Matches come in the order of the text, so comparing the whole list below checks the order of
  // the nodes, that none is drawn twice and that there is no fourth. Arrow lines do not match,
  // because the pattern wants the bracket right after the first node's number.
  for (auto it = std::sregex_iterator(dot.begin(), dot.end(), nodes); it != std::sregex_iterator(); ++it) {
    seen.push_back((*it)[1].str() + ": " + (*it)[2].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1: A C\\nelected, winning set 1", "0: A B\\nrival 1, winning set 0",
                                            "3: B C\\nrival 2, winning set 3"}));
  EXPECT_NE(dot.find("s1 [label=\"A C\\nelected, winning set 1\", style=\"rounded,filled,bold\""), std::string::npos);
  // 3 -> 1 ends both paths back, drawn once.
  const char* arrows[] = {"s1 -> s0 [label=\"5.500000\", penwidth=2.2]", "s0 -> s3 [label=\"4.000000\", penwidth=2.2]",
                          "s3 -> s1 [label=\"6.000000\", penwidth=2.2]", "s1 -> s3 [label=\"7.000000\", penwidth=2.2]"};
  // Each of these four links is the weakest of at least one path in the fixture. 3 -> 1 is not on
  // the way back from A B, where 4 is weaker, but it is on the way back from B C.
  for (const char* arrow : arrows) EXPECT_NE(dot.find(arrow), std::string::npos) << arrow;
  // The first and the last place found are the same, so the arrow occurs once. The loop above has
  // already made sure that it occurs at all.
  EXPECT_EQ(dot.find("s3 -> s1"), dot.rfind("s3 -> s1"));
}

TEST(ResultGraph, WithoutAnExplanationTheElectedSetsAlone) {
  Json result = cycle();
  result.erase("explanation");
  result["outcome"] = "tie left open";
  // The members are left empty on purpose: the label B D expected below must come from index 4 and
  // the candidate list.
  result["elected"].push_back({{"index", 4}, {"members", Json::array()}});
  const std::string dot = resultGraphDot(result);
  EXPECT_NE(dot.find("s1 [label=\"A C\\ntied, winning set 1\""), std::string::npos);
  EXPECT_NE(dot.find("s4 [label=\"B D\\ntied, winning set 4\""), std::string::npos);
  // Links come from the explanation's paths, so without it no arrow may be drawn.
  EXPECT_EQ(dot.find("->"), std::string::npos);
}

TEST(GraphSvg, AnSvgElementOfTheSameBytesEveryTime) {
  const std::string dot = resultGraphDot(cycle());
  const std::string svg = drawGraphSvg(dot);
  // rfind from position 0 tests the start of the text: nothing, such as an XML declaration, may
  // stand before the element, because it is put inside an HTML page.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u) << svg.substr(0, 80);
  EXPECT_EQ(svg.find("<!--"), std::string::npos);
  EXPECT_EQ(svg.find("graphviz"), std::string::npos);
  // The two lines of a node's label become text elements of their own, so they are looked for one
  // by one.
  for (const char* text : {">A C</text>", ">elected, winning set 1</text>", ">4.000000</text>"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(drawGraphSvg(dot), svg);
  // A graph that is never closed must end in the program's own error, not in an empty or partial
  // picture.
  EXPECT_THROW(drawGraphSvg("digraph {"), ReportError);
}

}  // namespace
