/*
 * Builds the audit page as one HTML string from the JSON result of a count. auditReportHtml makes
 * a Page, which holds the result, the candidates' names and the growing markup, and hands it to
 * one function per section, in the order the sections take on the page. Text from the result goes
 * in through Page::text or Page::element, which escape it, while Page::tag adds markup as it
 * stands. The sections on the winning sets and their picture are written for panelpick alone, and
 * the pairwise totals, the places and the file list only when the result has them.
 */
#include "results/audit_report.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "input/input_error.h"
#include "results/result_graph.h"

namespace {

using Json = nlohmann::ordered_json;

// Inline, so that the page needs nothing else; system fonts, so that it asks
// for none. Printed, each block keeps together where it can and the wide
// tables shrink to the page's width, on A4 and on Letter alike.
constexpr const char* styleSheet = R"(
:root{color-scheme:light;--ink:#1b1f24;--muted:#5b6370;--line:#d5dae1;--band:#f3f5f8;--mark:#cfe3ff}
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif;color:var(--ink);background:#fff}
main{max-width:960px;margin:0 auto;padding:24px 20px 48px}
h1{font-size:1.6rem;margin:0 0 4px}h2{font-size:1.25rem;margin:32px 0 8px;border-bottom:1px solid var(--line);padding-bottom:4px}
h3{font-size:1.05rem;margin:20px 0 6px}
p{margin:6px 0}.subtitle{color:var(--muted);margin:0 0 16px}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:4px 16px;margin:0}
dl.facts dt{color:var(--muted)}dl.facts dd{margin:0;min-width:0;overflow-wrap:anywhere}
code,.digest{font-family:ui-monospace,"SFMono-Regular",Menlo,Consolas,monospace;font-size:.9em}
.digest{overflow-wrap:anywhere;word-break:break-all}
.result{font-size:1.1rem;font-weight:600}
ul.elected{list-style:none;padding:0;margin:8px 0;display:flex;flex-wrap:wrap;gap:8px}
ul.elected li{background:var(--mark);border-radius:6px;padding:4px 10px}
.label{font-family:ui-monospace,Menlo,Consolas,monospace;font-weight:700;margin-right:6px}
.words p{margin:2px 0;white-space:pre-wrap;overflow-wrap:anywhere}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;margin:8px 0;font-variant-numeric:tabular-nums}
th,td{border:1px solid var(--line);padding:3px 8px;text-align:left;vertical-align:top}
thead th{background:var(--band)}
td.number,th.number{text-align:right;white-space:nowrap}
table.matrix td,table.matrix th{padding:2px 5px;font-size:.85em}
table.matrix td.self{background:var(--band)}
tr.elected td{background:#eef5ff}
.weakest{font-weight:700;text-decoration:underline}
table.rivals td:nth-child(n+3){min-width:14em}
figure{margin:8px 0}figure svg{max-width:100%;height:auto}
figure svg text{font-family:"DejaVu Sans Mono","Liberation Mono",Menlo,Consolas,ui-monospace,monospace}
figcaption,.note{color:var(--muted);font-size:.9em}
footer{margin-top:40px;color:var(--muted);font-size:.85em;border-top:1px solid var(--line);padding-top:8px}
@media (max-width:600px){main{padding:16px 12px 32px}dl.facts{grid-template-columns:1fr}dl.facts dd{margin-bottom:6px}
table.rivals,table.rivals tbody,table.rivals tr,table.rivals td{display:block}table.rivals thead{display:none}
table.rivals tr{border:1px solid var(--line);margin-bottom:8px}table.rivals td{border:0;text-align:left}
table.rivals td:nth-child(n+3){min-width:0}
table.rivals td[data-heading]::before{content:attr(data-heading);display:block;color:var(--muted);font-size:.85em}}
@media print{
@page{margin:14mm 12mm}
body{font-size:10pt}main{max-width:none;padding:0}
h2{break-after:avoid;margin-top:18px}h3{break-after:avoid}
tr,figure,ul.elected li,dl.facts{break-inside:avoid}
.scroll{overflow:visible}
table.matrix td,table.matrix th{font-size:6.5pt;padding:1px 2px}
figure svg{max-height:220mm}
a{color:inherit;text-decoration:none}
}
)";

// The page as it is written, and the names of the result's candidates.
struct Page {
  // The result is const, and [] on a const Json needs the key to exist: "candidates" and each
  // candidate's "name" have to be there. A name may be null, and is then kept as an empty string.
  explicit Page(const Json& of) : result(of) {
    for (const Json& candidate : result["candidates"]) {
      names[candidate.value("label", "")] = candidate["name"].is_string() ? candidate["name"].get<std::string>() : "";
    }
  }

  // A reference, not a copy: the result has to outlive the page.
  const Json& result;
  std::map<std::string, std::string> names;  // by label; empty: none
  std::string html;

  void text(const std::string& raw) { html += htmlEscaped(raw); }
  void tag(const std::string& markup) { html += markup; }
  // Only `raw` is escaped. `attributes` goes in as it stands and brings its own leading space, as
  // in " class=\"note\"".
  void element(const std::string& name, const std::string& raw, const std::string& attributes = "") {
    html += "<" + name + attributes + ">" + htmlEscaped(raw) + "</" + name + ">";
  }

  // A label that is not among the candidates gives the same empty text as a candidate without a
  // name, so a wrong label shows up as a label with nothing after it.
  std::string name(const std::string& label) const {
    const auto at = names.find(label);
    return at == names.end() ? "" : at->second;
  }

  // The label, then the name.
  void candidate(const std::string& label) {
    element("span", label, " class=\"label\"");
    text(name(label));
  }
};

// The result lists members in two forms, as objects with a "label" or as plain label strings; both
// give the labels with one space between them, and an empty list gives an empty text.
std::string labelsText(const Json& members) {
  std::string text;
  for (const Json& member : members) {
    text += (text.empty() ? "" : " ") + (member.is_object() ? member.value("label", "") : member.get<std::string>());
  }
  return text;
}

std::string labelsText(const std::vector<std::string>& members) {
  std::string text;
  for (const std::string& label : members) text += (text.empty() ? "" : " ") + label;
  return text;
}

// A count or total as it stands: whole numbers without decimals, others
// with the decimals they need up to six.
std::string numberText(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  // Null becomes an empty cell; another value that is no number is shown as its JSON text, so a
  // string would keep its quotes.
  if (!value.is_number()) return value.is_null() ? "" : value.dump();
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value.get<double>());
  std::string out = text;
  while (!out.empty() && out.back() == '0') out.pop_back();
  // The zeros go first, then the point they leave bare: 2.5 is printed as 2.500000 and cut to 2.5,
  // and 10.0 as 10.000000, cut to "10." and then to 10. The point stops the loop above, so the
  // zero of 10 stays.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// Both tests are needed: [] on a const Json may not be used on a missing key, and a key can be
// there with null. value() would not do instead, as its default stands in only for a missing key
// and a null would make it throw.
bool present(const Json& result, const char* key) { return result.contains(key) && !result[key].is_null(); }

void facts(Page& page, const AuditPage& audit) {
  const Json& result = page.result;
  page.tag("<h2 id=\"count\">The count</h2><dl class=\"facts\">");
  const Json& data = result["dataFile"];
  page.tag("<dt>Data file</dt><dd>");
  page.element("code", data.value("path", ""));
  page.tag("</dd><dt>Its SHA-256</dt><dd class=\"digest\">");
  page.text(data.value("sha256", ""));
  page.tag("</dd><dt>Program</dt><dd>");
  page.text(result.value("program", "") + " " + result.value("version", ""));
  page.tag("</dd><dt>Options</dt><dd>");
  // resultOptions leaves out the options that do not bear on the result, so a run given only those
  // also reads "none".
  if (audit.options.empty()) {
    page.text("none");
  } else {
    page.element("code", audit.options);
  }
  page.tag("</dd><dt>Election</dt><dd>");
  std::string counts = std::to_string(result["candidates"].size()) + " candidates";
  // Seats are named only when the result has them; candidates, ballots and ballot types are
  // required.
  if (result.contains("seats")) counts += ", " + result["seats"].dump() + " seats";
  counts += ", " + result["ballots"].dump() + " ballots, " + result["ballotTypes"].dump() + " ballot types";
  page.text(counts);
  page.tag("</dd>");
  // Empty when no source date was given; the row is then left out altogether.
  if (!audit.date.empty()) {
    page.tag("<dt>Date</dt><dd>");
    page.text(audit.date);
    page.tag("</dd>");
  }
  page.tag("</dl>");
  if (result.contains("warnings") && !result["warnings"].empty()) {
    page.tag("<h3>Warnings about the data</h3><ul>");
    for (const Json& warning : result["warnings"]) page.element("li", warning.value("message", ""));
    page.tag("</ul>");
  }
}

void electedList(Page& page, const Json& members) {
  page.tag("<ul class=\"elected\">");
  for (const Json& member : members) {
    page.tag("<li>");
    // As in labelsText, a member is an object with a label or the label itself.
    page.candidate(member.is_object() ? member.value("label", "") : member.get<std::string>());
    page.tag("</li>");
  }
  page.tag("</ul>");
}

// Chooses the sentence by the exact text of "outcome". The two settled ties count their sets from
// "unbeaten", the open tie from "elected", which then holds every set still tied.
std::string outcomeWords(const Json& result) {
  const std::string outcome = result.value("outcome", "");
  if (outcome == "unbeaten") return "Unbeaten: one winning set beats every other along strongest paths.";
  if (outcome == "tie settled by draw") {
    return "A tie left open between " + std::to_string(result["unbeaten"].size()) +
           " winning sets, settled by a recorded draw.";
  }
  if (outcome == "tie broken") {
    std::string order;
    for (const Json& label : result["tieBreakOrder"]) order += (order.empty() ? "" : ", ") + label.get<std::string>();
    return "A tie between " + std::to_string(result["unbeaten"].size()) +
           " winning sets, broken by pairwise vote totals (order " + order + ").";
  }
  // Whatever matches none of the texts above ends here, a missing outcome included, so a new
  // outcome needs its own case before this line.
  return "The tie is left open: " + std::to_string(result["elected"].size()) +
         " winning sets that neither strongest paths nor pairwise vote totals separate.";
}

void resultSection(Page& page) {
  const Json& result = page.result;
  page.tag("<h2 id=\"result\">Result</h2>");
  page.element("p", outcomeWords(result), " class=\"result\"");
  // present() on the explanation comes first, since the draw can be looked up only in an
  // explanation that exists. The pointer leads into the result itself and is null when there was
  // no draw.
  const Json* draw = present(result, "explanation") && present(result["explanation"], "draw")
                         ? &result["explanation"]["draw"] : nullptr;
  const Json& elected = result["elected"];
  // One set is the outcome and gets the plain heading; several are a tie left open, each under a
  // heading of its own.
  if (elected.size() == 1) {
    page.tag("<h3>Elected</h3>");
    electedList(page, elected[0]["members"]);
    page.element("p", "The report's winning set: " + elected[0]["index"].dump() + ".", " class=\"note\"");
  } else {
    // Numbered as a person counts, with the report's number beside.
    for (size_t i = 0; i < elected.size(); ++i) {
      page.element("h3", "Set " + std::to_string(i + 1) + " (the report's winning set: " + elected[i]["index"].dump() + ")");
      electedList(page, elected[i]["members"]);
    }
  }
  if (draw != nullptr) {
    page.tag("<h3>The draw</h3>");
    page.element("p", "Seed: " + draw->value("seed", ""));
    page.element("p", draw->value("procedure", ""));
    page.tag("<div class=\"scroll\"><table><thead><tr><th>Winning set</th><th>Text digested</th><th>SHA-256</th></tr>"
             "</thead><tbody>");
    // One row for each set in the draw, with the text that was digested beside its SHA-256, so
    // that a reader can digest the text again and compare.
    for (const Json& set : (*draw)["sets"]) {
      const uint64_t index = set["index"].get<uint64_t>();
      page.tag("<tr><td>");
      // The draw names a set only by its index; winningSetMembers turns that into the labels of
      // its members, and the index is kept beside them to find the set in the report.
      page.text(labelsText(winningSetMembers(result, index)) + " (the report's winning set: " + std::to_string(index) + ")");
      page.tag("</td><td>");
      page.element("code", set.value("text", ""));
      page.tag("</td><td class=\"digest\">");
      page.text(set.value("sha256", ""));
      page.tag("</td></tr>");
    }
    page.tag("</tbody></table></div>");
    if (present(*draw, "winner")) {
      const uint64_t winner = (*draw)["winner"].get<uint64_t>();
      page.element("p", "The draw elects " + labelsText(winningSetMembers(result, winner)) +
                            " (the report's winning set: " + std::to_string(winner) + ").", " class=\"result\"");
    }
  }
}

// A path as the chain of winning sets it runs through, each link with its
// strength; the weakest link, which sets the path's strength, underlined.
void pathCell(Page& page, const Json& path, const char* heading) {
  // On a narrow screen the style sheet hides the table's head and shows data-heading above the
  // cell instead. The heading goes in unescaped, so it has to be fixed text without quotes or
  // markup.
  page.tag(std::string("<td data-heading=\"") + heading + "\">");
  // Without a path the cell is still written, empty, so that the row keeps its four columns.
  if (!path.is_object()) {
    page.tag("</td>");
    return;
  }
  page.element("strong", strengthText(path["strength"].get<double>()));
  page.tag("<br><span class=\"path\">");
  const Json& links = path["links"];
  // The weakest link is given by its place in `links`, counted from 0. The default of -1 equals no
  // i, so nothing is underlined when the result does not say.
  const int64_t weakest = path.value("weakest", int64_t{-1});
  for (size_t i = 0; i < links.size(); ++i) {
    const Json& link = links[i];
    // Only the first link writes the set it comes from, as each later link starts where the one
    // before ended. Links from 3 to 7 with strength 40 and from 7 to 2 with 35 read as set 3, 40,
    // set 7, 35, set 2; with weakest 1, the 35 is underlined.
    if (i == 0) page.text(labelsText(winningSetMembers(page.result, link["from"].get<uint64_t>())));
    page.text(" \u2192 ");
    const bool weak = static_cast<int64_t>(i) == weakest;
    page.tag(weak ? "<span class=\"weakest\">" : "<span>");
    page.text(strengthText(link["strength"].get<double>()));
    page.tag("</span> \u2192 ");
    page.text(labelsText(winningSetMembers(page.result, link["to"].get<uint64_t>())));
  }
  if (links.size() == 1) page.text(" (direct)");
  page.tag("</span></td>");
}

void explanation(Page& page) {
  const Json& result = page.result;
  const Json& explanation = result["explanation"];
  // The heading turns on the exact outcome text: a tie left open has no elected set whose win
  // could be explained.
  page.tag(result.value("outcome", "") == "tie left open" ? "<h2 id=\"explanation\">Why the sets tie</h2>"
                                                          : "<h2 id=\"explanation\">Why the elected set wins</h2>");
  page.tag("<div class=\"words\">");
  for (const Json& line : explanation["text"]) page.element("p", line.get<std::string>());
  page.tag("</div>");
  const Json& rivals = explanation["rivals"];
  if (!rivals.empty()) {
    // Empty when the explanation names no elected set; the two path headings below then end
    // without labels.
    const std::string elected = present(explanation, "elected") ? labelsText(explanation["elected"]["members"]) : "";
    page.tag("<h3>The closest rivals</h3>");
    // The default is a Json so that value() gives back a Json, which dump() writes as a number: 5
    // rivals listed out of 120 read "5 of 120 rival winning sets". The sentence is replaced when
    // the list is complete.
    std::string shown = std::to_string(rivals.size()) + " of " + explanation.value("rivalCount", Json(0)).dump() +
                        " rival winning sets, closest first (the strongest path back comes nearest).";
    if (explanation.value("shownAll", false)) shown = "Every rival winning set, closest first.";
    page.element("p", shown, " class=\"note\"");
    page.tag("<div class=\"scroll\"><table class=\"rivals\"><thead><tr><th>#</th><th>Rival</th>"
             "<th>Strongest path from ");
    page.text(elected);
    page.tag("</th><th>Strongest path back to ");
    page.text(elected);
    page.tag("</th></tr></thead><tbody>");
    for (const Json& rival : rivals) {
      page.tag("<tr><td class=\"number\">");
      // The rival's number in this list; its index in the report is a different number and stands
      // beside the members.
      page.text(rival.value("number", Json(0)).dump());
      page.tag("</td><td>");
      page.text(labelsText(rival["members"]) + " (the report's winning set: " + rival["index"].dump() + ")");
      page.tag("</td>");
      pathCell(page, rival["pathTo"], "Strongest path");
      pathCell(page, rival["pathBack"], "Strongest path back");
      page.tag("</tr>");
    }
    page.tag("</tbody></table></div>");
    page.element("p", "Underlined: the weakest link of a path, which sets its strength.", " class=\"note\"");
  }
  if (present(explanation, "tieBreak")) {
    const Json& tieBreak = explanation["tieBreak"];
    page.tag("<h3>The tie-break by pairwise vote totals</h3>");
    // An empty order is a case of its own and gets a sentence instead of a bare "Order: "; the
    // steps are listed either way.
    page.element("p", tieBreak["order"].empty() ? "No candidate beats every other: there is no order."
                                                : "Order: " + labelsText(tieBreak["order"]));
    page.tag("<ol>");
    for (const Json& step : tieBreak["steps"]) page.element("li", step.value("text", ""));
    page.tag("</ol>");
  }
  // Independent of the tie-break section above: both are written when the explanation has both,
  // first the steps, then the sets still tied and why.
  if (present(explanation, "tieLeftOpen")) {
    const Json& open = explanation["tieLeftOpen"];
    page.tag("<h3>The tie left open</h3><ul>");
    for (const Json& set : open["sets"]) {
      page.element("li", "Set " + set.value("number", Json(0)).dump() + ": " + labelsText(set["members"]) +
                             " (the report's winning set: " + set["index"].dump() + ")");
    }
    page.tag("</ul>");
    page.element("p", open.value("why", ""));
  }
}

void picture(Page& page, const AuditPage& audit) {
  page.tag("<h2 id=\"picture\">The picture</h2><figure>");
  // The picture is markup and goes in unescaped, so what is passed in has to be a whole element
  // that can stand inside a figure. With none drawn, the placeholder takes its place and the
  // caption stays.
  page.tag(audit.picture.empty() ? picturePlaceholder : audit.picture);
  page.tag("<figcaption>");
  page.text("Winning sets as boxes, the elected set filled; each arrow a link of a strongest path, with its "
            "strength; a thick arrow is a path's weakest link.");
  page.tag("</figcaption></figure>");
}

void candidateTable(Page& page) {
  const Json& result = page.result;
  // Votes are gathered by label first, as the table follows the order of "candidates" and not that
  // of "firstPreferences".
  std::map<std::string, std::string> votes;
  const bool withVotes = present(result, "firstPreferences");
  if (withVotes) {
    for (const Json& entry : result["firstPreferences"]) votes[entry.value("label", "")] = numberText(entry["votes"]);
  }
  std::map<std::string, bool> elected;
  // Candidates are marked only when exactly one set is elected. With several tied sets, or a
  // result without "elected", the map stays empty, and with it goes the whole column.
  if (present(result, "elected") && result["elected"].size() == 1) {
    for (const Json& member : result["elected"][0]["members"]) elected[member.value("label", "")] = true;
  }
  page.tag("<h2 id=\"candidates\">Candidates</h2><div class=\"scroll\"><table><thead><tr><th>Label</th><th>Name</th>");
  if (withVotes) page.tag("<th class=\"number\">First preferences</th>");
  if (!elected.empty()) page.tag("<th>Elected</th>");
  page.tag("</tr></thead><tbody>");
  for (const Json& candidate : result["candidates"]) {
    const std::string label = candidate.value("label", "");
    // Looked up with count(), since [] would add the label to the map: elected.empty() would then
    // turn false in mid-table and the rows would get a cell that the head has no column for.
    const bool isElected = elected.count(label) > 0;
    page.tag(isElected ? "<tr class=\"elected\"><td class=\"label\">" : "<tr><td class=\"label\">");
    page.text(label);
    page.tag("</td><td>");
    page.text(page.name(label));
    page.tag("</td>");
    if (withVotes) {
      page.tag("<td class=\"number\">");
      // Here [] does no harm: a candidate without an entry gets an empty text, and so an empty
      // cell.
      page.text(votes[label]);
      page.tag("</td>");
    }
    if (!elected.empty()) page.tag(isElected ? "<td>elected</td>" : "<td></td>");
    page.tag("</tr>");
  }
  page.tag("</tbody></table></div>");
  if (withVotes) {
    page.element("p", "A ballot that ranks several candidates first counts for them as the tie-break's totals count it.",
                 " class=\"note\"");
  }
}

void pairwiseTable(Page& page) {
  // "totals" is a square table in the order of its own "candidates" list: totals[i][j] is the
  // candidate of row i against that of column j. Both the head and the rows are taken from that
  // list, not from the result's candidates, whose order may differ.
  const Json& totals = page.result["pairwiseTotals"];
  page.tag("<h2 id=\"pairwise\">Pairwise vote totals</h2>");
  page.element("p", "Each row's candidate against each column's: the totals the tie-break uses.", " class=\"note\"");
  page.tag("<div class=\"scroll\"><table class=\"matrix\"><thead><tr><th></th>");
  for (const Json& label : totals["candidates"]) page.element("th", label.get<std::string>(), " class=\"number\"");
  page.tag("</tr></thead><tbody>");
  const Json& labels = totals["candidates"];
  for (size_t i = 0; i < labels.size(); ++i) {
    page.tag("<tr><th>");
    page.text(labels[i].get<std::string>());
    page.tag("</th>");
    for (size_t j = 0; j < labels.size(); ++j) {
      // No candidate meets itself, so the diagonal is shaded and left empty, whatever the totals
      // hold there.
      page.tag(i == j ? "<td class=\"number self\">" : "<td class=\"number\">");
      if (i != j) page.text(numberText(totals["totals"][i][j]));
      page.tag("</td>");
    }
    page.tag("</tr>");
  }
  page.tag("</tbody></table></div>");
}

// `ownResult` tells whether the places are the program's own result or, for panelpick, a ranking
// added for comparison; it changes only the heading.
void places(Page& page, bool ownResult) {
  const Json& result = page.result;
  page.tag(ownResult ? "<h2 id=\"places\">Places</h2>" : "<h2 id=\"places\">Places, one at a time (as panelrank ranks)</h2>");
  // A ready sentence from the result, shown above the table when there is one.
  if (present(result, "differs")) page.element("p", result["differs"].get<std::string>());
  page.tag("<div class=\"scroll\"><table><thead><tr><th class=\"number\">Place</th><th>Candidate</th>"
           "<th>Settled by</th></tr></thead><tbody>");
  for (const Json& place : result["places"]) {
    page.tag("<tr><td class=\"number\">");
    page.text(place["place"].dump());
    page.tag("</td><td>");
    page.candidate(place["candidate"].value("label", ""));
    page.tag("</td><td>");
    page.text(place.value("settledBy", ""));
    page.tag("</td></tr>");
  }
  page.tag("</tbody></table></div>");
}

void files(Page& page) {
  const Json& result = page.result;
  // Leaves out the heading too. writeAuditFiles makes the list before it builds the page, so a run
  // that has recorded no other file arrives here with an empty array, not a missing key.
  if (!present(result, "reportFiles") || result["reportFiles"].empty()) return;
  page.tag("<h2 id=\"files\">Files this run wrote</h2><div class=\"scroll\"><table><thead><tr><th>File</th>"
           "<th>SHA-256</th></tr></thead><tbody>");
  for (const Json& file : result["reportFiles"]) {
    page.tag("<tr><td>");
    page.element("code", file.value("path", ""));
    // A report that ends with its run time has two digests, and the page shows the one taken
    // without that line, as the whole file's digest changes with the time. The note tells the
    // reader which bytes it covers.
    const bool runTime = present(file, "sha256BeforeRuntime");
    if (runTime) page.tag("<br><span class=\"note\">without its last line, the run time</span>");
    page.tag("</td><td class=\"digest\">");
    page.text(runTime ? file["sha256BeforeRuntime"].get<std::string>() : file.value("sha256", ""));
    page.tag("</td></tr>");
  }
  page.tag("</tbody></table></div>");
  page.element("p", "A file's digest is that of sha256sum; a report's without its run-time line is that of "
                    "head -n -1 FILE | sha256sum.", " class=\"note\"");
}

}  // namespace

// Works byte by byte in one pass, so an ampersand it has written is not escaped again: a<b & c
// becomes a&lt;b &amp; c. Both kinds of quotes are replaced as well, so the result also fits
// inside a quoted attribute.
std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative,
      // count as below 0x20 and be replaced. A carriage return is replaced too, as only tab and
      // line feed are let through.
      default:
        // Control bytes would make the page invalid; the name keeps its place.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n') {
          out += "\xef\xbf\xbd";
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// No variable means no date, but one that is set and empty is an error, as is a sign, a space or a
// fraction.
std::optional<std::string> sourceDate(const char* epoch) {
  if (epoch == nullptr) return std::nullopt;
  const std::string text = epoch;
  // Twelve digits at most, so that std::stoll below cannot overflow and throw an exception of its
  // own.
  bool digits = !text.empty() && text.size() <= 12;
  for (char ch : text) digits = digits && ch >= '0' && ch <= '9';
  if (!digits) throw ReportError("SOURCE_DATE_EPOCH is not a number of seconds: '" + printableText(text) + "'");
  const std::time_t seconds = static_cast<std::time_t>(std::stoll(text));
  std::tm parts{};
  char date[64];
  // Taken as UTC, so the text does not depend on the machine's time zone: 86400 gives 1970-01-02
  // 00:00:00 UTC.
  if (gmtime_r(&seconds, &parts) == nullptr || std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    // The text holds nothing but digits by now, so it can go into the message as it is.
    throw ReportError("SOURCE_DATE_EPOCH is out of range: '" + text + "'");
  }
  return std::string(date);
}

// The result has to be complete before the call, "reportFiles" included, since the page is a
// snapshot of it. "title" and "dataFile" must exist, though the title may be null.
std::string auditReportHtml(const Json& result, const AuditPage& audit) {
  Page page(result);
  // Decides which sections follow: for another program's result there are no winning sets to show,
  // and the places are its own result.
  const bool pick = result.value("program", "") == "panelpick";
  const std::string title = result["title"].is_string() ? result["title"].get<std::string>() : "";
  page.tag("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  // An untitled election goes by the path of its data file, here and in the subtitle.
  page.text("Audit report: " + (title.empty() ? result["dataFile"].value("path", "") : title));
  page.tag("</title>\n<style>");
  // Added unescaped: a style element does not decode character references, so an escaped quote or
  // > would break its rules.
  page.tag(styleSheet);
  page.tag("</style>\n</head>\n<body>\n<main>\n<header><h1>Audit report</h1>");
  page.element("p", title.empty() ? result["dataFile"].value("path", "") : title, " class=\"subtitle\"");
  page.tag("</header>\n");
  facts(page, audit);
  page.tag("\n");
  if (pick) {
    resultSection(page);
    page.tag("\n");
    if (present(result, "explanation")) {
      explanation(page);
      page.tag("\n");
    }
    // Written even when nothing was drawn, unlike the explanation, so that the placeholder has its
    // section.
    picture(page, audit);
    page.tag("\n");
  }
  candidateTable(page);
  page.tag("\n");
  if (present(result, "pairwiseTotals")) {
    pairwiseTable(page);
    page.tag("\n");
  }
  if (present(result, "places")) {
    places(page, !pick);
    page.tag("\n");
  }
  files(page);
  page.tag("\n<footer>");
  page.text("Written by " + result.value("program", "") + " " + result.value("version", "") +
            ". Every figure above is in the program's JSON result; the strengths are those of the report file.");
  page.tag("</footer>\n</main>\n</body>\n</html>\n");
  return page.html;
}
