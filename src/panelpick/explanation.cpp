// The elected set's strongest paths to and from every other winning set, the
// closest rivals' paths link by link, the tie-break retold step by step, the
// draw that settles a tie left open, and the pairwise tables.
#include "panelpick/explanation.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <queue>

#include "engine/strongest_paths.h"
#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "results/sha256.h"

namespace {

// Turns a finished run into an Explanation, filling its structured fields and its lines of text
// side by side. explainOutcome settles which set it is about, searches the strongest paths from
// and to that set, sorts the rivals by how narrowly they lose and rebuilds both paths of each
// rival shown. The tie-break is retold from the order the outcome already holds, not decided anew.
// pairwiseTables and drawAmongTied run before explainOutcome, because their results are passed in
// and a draw changes which set is explained.
constexpr uint32_t noSet = UINT32_MAX;

// Strongest paths from (forward) or to (backward) one winning set over all
// others, with the step each path takes from every set. Of two equally strong
// ways to a set the one of fewer links is kept where the search meets both,
// so that a direct link as strong as any path is the path.
struct WidestPaths {
  std::vector<double> value;   // the source: infinity
  std::vector<uint32_t> next;  // forward: the set before on the path; backward: the set after
  std::vector<size_t> entry;   // the strength table's entry of that link
  // Links between this set and the source; compared only between ways of equal strength.
  std::vector<uint32_t> hops;
};

// Dijkstra's search with the weakest link in place of a sum. Going on along a path can only keep
// or lower its strength, so the greatest value in the queue is final when taken out. If a set was
// first reached at 5 and another way offers 6, the set that way comes through has at least 6
// itself, so it leaves the queue earlier and raises the 5 in time.
template <bool out>
WidestPaths widestPaths(const PickRun& run, uint32_t source) {
  const uint32_t n = run.winningSetCount;
  WidestPaths paths;
  // -1 marks a set not reached yet, so the first link that arrives counts as stronger.
  paths.value.assign(n, -1.0);
  // The source keeps noSet for good, which is where the walks in pathFromSource and pathToSource
  // stop.
  paths.next.assign(n, noSet);
  paths.entry.assign(n, 0);
  paths.hops.assign(n, 0);
  std::vector<uint8_t> settled(n, 0);
  // Greatest value first, of equal values the lower index: the same order on every run.
  using Queued = std::pair<double, uint32_t>;
  auto later = [](const Queued& a, const Queued& b) {
    // True when a leaves the queue after b: (5, set 9) leaves after (5, set 2), and both leave
    // after (6, set 9).
    return a.first < b.first || (a.first == b.first && a.second > b.second);
  };
  std::priority_queue<Queued, std::vector<Queued>, decltype(later)> queue(later);
  // Infinity lets the first link decide: the weaker of infinity and 4.2 is 4.2.
  paths.value[source] = std::numeric_limits<double>::infinity();
  queue.push({paths.value[source], source});
  LinkScratch scratch;
  const double* strengths = run.strengthTable.data();
  while (!queue.empty()) {
    const double best = queue.top().first;
    const uint32_t d = queue.top().second;
    queue.pop();
    // A set is queued again each time its value rises, and the older entries stay behind. They are
    // recognised here by a value that no longer matches.
    if (settled[d] || best != paths.value[d]) continue;
    settled[d] = 1;
    // Forward, the link leads from d to other; backward, from other to d. Either way d is the
    // neighbour nearer to the source.
    forEachLink<out>(run, run.winningSet(d), scratch, [&](uint32_t other, size_t entry) {
      if (settled[other]) return;
      // The path through d is as strong as the weaker of the path so far and this link.
      const double v = strengths[entry] < best ? strengths[entry] : best;
      const bool stronger = v > paths.value[other];
      // An equally strong way is taken only if it has fewer links, say 2 instead of 3.
      if (!stronger && !(v == paths.value[other] && paths.hops[d] + 1 < paths.hops[other])) return;
      paths.value[other] = v;
      paths.next[other] = d;
      paths.entry[other] = entry;
      paths.hops[other] = paths.hops[d] + 1;
      // When only the number of links fell, the value is unchanged and the entry already queued
      // still matches it.
      if (stronger) queue.push({v, other});
    });
  }
  return paths;
}

// The members of winning set `set` that `other` lacks, ascending.
std::vector<uint32_t> lackedBy(const PickRun& run, uint32_t set, uint32_t other) {
  std::vector<uint32_t> lacked;
  const uint32_t *a = run.winningSet(set), *b = run.winningSet(other);
  // set_difference needs both ranges ascending, as the members of a winning set are: {1, 3, 5}
  // against {1, 4, 5} gives {3}.
  std::set_difference(a, a + run.seatCount, b, b + run.seatCount, std::back_inserter(lacked));
  return lacked;
}

// Both ends are given in the direction of the link, so the backward search has to pass its sets
// the other way round than the forward one.
PathLink linkOf(const PickRun& run, uint32_t from, uint32_t to, size_t entry) {
  PathLink link;
  link.from = from;
  link.to = to;
  link.strength = run.strengthTable[entry];
  // The strength table has seatCount + 1 entries per candidate set: with 3 seats, entry 14 belongs
  // to set 14 / 4 = 3, counted from 0.
  link.candidateSet = static_cast<uint32_t>(entry / (run.seatCount + 1));
  // Linked winning sets differ in one candidate, so exactly one is found. front() relies on that
  // and would be undefined for two equal sets.
  link.entering = lackedBy(run, to, from).front();
  return link;
}

void setWeakest(StrongestPath& path) {
  for (uint32_t i = 0; i < path.links.size(); ++i) {
    // The strict comparison keeps the first of equally weak links: of 5, 3 and 3 the second is
    // marked.
    if (path.links[i].strength < path.links[path.weakest].strength) path.weakest = i;
  }
}

StrongestPath pathFromSource(const PickRun& run, const WidestPaths& forward, uint32_t target) {
  StrongestPath path;
  path.strength = forward.value[target];
  // Follows the stored steps from the target back to the source, so the links come out last one
  // first.
  for (uint32_t x = target; forward.next[x] != noSet; x = forward.next[x]) {
    path.links.push_back(linkOf(run, forward.next[x], x, forward.entry[x]));
  }
  // Must come before setWeakest, which stores a position in the list.
  std::reverse(path.links.begin(), path.links.end());
  setWeakest(path);
  return path;
}

StrongestPath pathToSource(const PickRun& run, const WidestPaths& backward, uint32_t start) {
  StrongestPath path;
  path.strength = backward.value[start];
  // Here next already points towards the source, so the links are found in path order and need no
  // reversing.
  for (uint32_t x = start; backward.next[x] != noSet; x = backward.next[x]) {
    path.links.push_back(linkOf(run, x, backward.next[x], backward.entry[x]));
  }
  setWeakest(path);
  return path;
}

std::string figure(double strength) {
  char text[64];
  // The same format as the report's strength table, so a figure quoted here can be found there
  // digit for digit.
  std::snprintf(text, sizeof text, "%f", strength);
  return text;
}

std::string label(const Election& election, uint32_t candidate) {
  return candidateLabel(election.candidateCount, candidate, LabelForm::bare);
}

std::string named(const ResultContext& context, const Election& election, uint32_t candidate) {
  const std::string& name = context.names.names[candidate];
  // A candidate without a name is shown by the label alone, with no blank after it.
  return name.empty() ? label(election, candidate) : label(election, candidate) + " " + printableText(name);
}

// The index is printed as it is, whereas linkLines adds 1 to a candidate set's.
std::string reportLine(uint32_t set) { return "the report's winning set: " + std::to_string(set); }

std::string through(const PickRun& run, const StrongestPath& path) {
  if (path.links.size() == 1) return "direct";
  std::string text = "through ";
  // Starts at the second link, whose from is the first set in between: a path A, B, C gives
  // "through B".
  for (size_t i = 1; i < path.links.size(); ++i) text += (i > 1 ? ", " : "") + setLabels(run, path.links[i].from);
  return text;
}

void linkLines(const PickRun& run, const Election& election, const StrongestPath& path, const char* heading,
               std::vector<std::string>& text) {
  for (uint32_t i = 0; i < path.links.size(); ++i) {
    const PathLink& link = path.links[i];
    // The heading stands on the first link only; later ones get six blanks, the width of "path: "
    // and "back: ". The candidate set is printed plus 1 because the strength table numbers its
    // lines from 1.
    text.push_back(std::string("    ") + (i == 0 ? heading : "      ") + setLabels(run, link.from) + " -> " +
                   setLabels(run, link.to) + "  " + figure(link.strength) + (i == path.weakest ? " weakest" : "") +
                   "  (report set " + std::to_string(link.candidateSet + 1) + ", " + label(election, link.entering) +
                   " distinguished)");
  }
}

std::string exchanged(const ResultContext& context, const Election& election, const PickRun& run, uint32_t from,
                      uint32_t to) {
  auto names = [&](const std::vector<uint32_t>& candidates) {
    std::string text;
    for (uint32_t x : candidates) text += (text.empty() ? "" : ", ") + named(context, election, x);
    return text;
  };
  // Read as the change from one set to the other: in are those only `to` has, out those only
  // `from` has.
  return names(lackedBy(run, to, from)) + " in, " + names(lackedBy(run, from, to)) + " out";
}

bool contains(const PickRun& run, uint32_t set, uint32_t candidate) {
  const uint32_t* members = run.winningSet(set);
  return std::find(members, members + run.seatCount, candidate) != members + run.seatCount;
}

std::string pairText(const VotePair& pair) {
  return std::to_string(pair.support) + ":" + std::to_string(pair.opposition);
}

// Numbers each set by its place in `tied`, the "set 1", "set 2" of the list explainOutcome prints,
// so each set given must be in `tied`.
std::string numberedSets(const PickRun& run, const std::vector<uint32_t>& tied, const std::vector<uint32_t>& sets) {
  std::string text;
  for (uint32_t set : sets) {
    text += (text.empty() ? "" : ", ") + ("set " + std::to_string(tiedNumber(tied, set))) + " (" + setLabels(run, set) + ")";
  }
  return text;
}

// The tie-break retold: the candidate order with the strongest paths of vote
// totals that put each candidate ahead of the rest, then the sets each keeps.
void explainTieBreak(const PickRun& run, const Election& election, const PairwiseTables& tables,
                     Explanation& explanation) {
  const uint32_t c = election.candidateCount;
  auto at = [c](uint32_t x, uint32_t y) { return size_t{x} * c + y; };
  std::vector<VotePair> path(size_t{c} * c);
  for (uint32_t x = 0; x < c; ++x) {
    // Starts from the direct comparison: if 60 ballots put x above y and 40 the reverse, x to y
    // holds 60:40 and y to x 40:60.
    for (uint32_t y = 0; y < c; ++y) path[at(x, y)] = {tables.total(x, y), tables.total(y, x)};
  }
  auto stronger = [](const VotePair& a, const VotePair& b) {
    return isStronger(a.support, a.opposition, b.support, b.opposition);
  };
  // Works in place: from here on an entry is the strongest path between two candidates, no longer
  // their direct totals.
  closeStrongestPaths(path, c, [](uint32_t) { return true; }, stronger);

  std::vector<uint8_t> ordered(c, 0);
  for (uint32_t x : explanation.order) {
    TieBreakStep step;
    step.candidate = x;
    step.text = "    " + std::to_string(explanation.steps.size() + 1) + ". " + label(election, x);
    for (uint32_t y = 0; y < c; ++y) {
      // A candidate has to beat only those still unordered; the ones placed before it are left out
      // of its line.
      if (y == x || ordered[y]) continue;
      step.against.push_back(y);
      step.paths.push_back(path[at(x, y)]);
      step.pathsBack.push_back(path[at(y, x)]);
      step.text += std::string(step.against.size() == 1 ? " " : ", ") + "over " + label(election, y) + " " +
                   pairText(path[at(x, y)]) + " (back " + pairText(path[at(y, x)]) + ")";
    }
    if (step.against.empty()) step.text += ", the last";
    ordered[x] = 1;
    explanation.steps.push_back(std::move(step));
  }
  std::string unordered;
  for (uint32_t y = 0; y < c; ++y) {
    // The order can end early, when no remaining candidate beats all the others; those left over
    // are named below.
    if (!ordered[y]) unordered += (unordered.empty() ? "" : " ") + label(election, y);
  }

  std::vector<uint32_t> still = explanation.tied;
  for (uint32_t x : explanation.order) {
    // With one set left nothing can change, so later candidates get no step.
    if (still.size() == 1) break;
    TieBreakStep step;
    step.ordering = false;
    step.candidate = x;
    // Sorts each set into one of two lists: of sets 2, 5 and 9, with x in 2 and 9, kept becomes
    // {2, 9} and dropped {5}.
    for (uint32_t set : still) (contains(run, set, x) ? step.kept : step.dropped).push_back(set);
    step.text = "    " + label(election, x) + ": ";
    // Keeping only the sets with x would leave none, so such a candidate is passed over and the
    // step records every set as kept and none as dropped.
    if (step.kept.empty()) {
      step.text += "in none of the sets still tied; no change";
      step.kept = still;
      step.dropped.clear();
    } else if (step.dropped.empty()) {
      step.text += "in every set still tied; no change";
    } else {
      step.text += "in " + std::to_string(step.kept.size()) + " of the " + std::to_string(still.size()) +
                   " sets still tied; " + numberedSets(run, explanation.tied, step.dropped) +
                   (step.dropped.size() == 1 ? " drops out" : " drop out");
      // The one place where the list shrinks. Neither part is empty here, so at least one set
      // always remains.
      still = step.kept;
    }
    explanation.steps.push_back(std::move(step));
  }

  std::vector<std::string>& text = explanation.text;
  text.push_back("  The candidates in order by pairwise vote totals, each beating every candidate not yet ordered");
  text.push_back("  on strongest paths of (for:against) totals:");
  for (const TieBreakStep& step : explanation.steps) {
    if (step.ordering) text.push_back(step.text);
  }
  if (explanation.order.empty()) {
    text.push_back("    none: no candidate beats every other");
  } else if (!unordered.empty()) {
    text.push_back("    then none beats all of " + unordered);
  }
  text.push_back("  Each candidate in that order keeps the sets still tied that contain it:");
  bool anyKeeping = false;
  for (const TieBreakStep& step : explanation.steps) {
    if (step.ordering) continue;
    text.push_back(step.text);
    anyKeeping = true;
  }
  // Happens only for an empty order: this is called with two or more tied sets, so the first
  // candidate of an order always gets a step.
  if (!anyKeeping) text.push_back("    no candidate to keep any");
}

}  // namespace

// A binary search, so `tied` must be ascending and contain the set: in {4, 7, 12}, set 7 is at
// position 1 and gets number 2.
uint32_t tiedNumber(const std::vector<uint32_t>& tied, uint32_t set) {
  return static_cast<uint32_t>(std::lower_bound(tied.begin(), tied.end(), set) - tied.begin() + 1);
}

// Also forms the text that drawAmongTied hashes, so a change to the labels or the single blanks
// between them would change the outcome of draws.
std::string setLabels(const PickRun& run, uint32_t set) {
  std::string text;
  for (uint32_t i = 0; i < run.seatCount; ++i) {
    text += (i > 0 ? " " : "") + candidateLabel(run.candidateCount, run.winningSet(set)[i], LabelForm::bare);
  }
  return text;
}

// Row x, column y of voteTotals counts the ballots that rank x above y; a lower rank number is the
// better one.
PairwiseTables pairwiseTables(const Election& election) {
  const uint32_t c = election.candidateCount;
  PairwiseTables tables;
  tables.candidateCount = c;
  tables.firstPreferences.assign(c, 0);
  tables.voteTotals.assign(size_t{c} * c, 0);
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    const uint32_t* ranks = election.ballotType(t);
    const uint32_t weight = election.ballotTypeWeights[t];
    const auto [lowest, highest] = std::minmax_element(ranks, ranks + c);
    for (uint32_t x = 0; x < c; ++x) {
      // Candidates sharing the best rank each get the full weight: ranks 2, 1, 1, 3 with weight 4
      // give 4 to the second and to the third. A ballot that ranks everyone equal has no first
      // preference and counts for nobody.
      if (ranks[x] == *lowest && *lowest != *highest) tables.firstPreferences[x] += weight;
      // Visits each pair once and books it in one direction or the other; equal ranks add to
      // neither.
      for (uint32_t y = x + 1; y < c; ++y) {
        if (ranks[x] < ranks[y]) tables.voteTotals[size_t{x} * c + y] += weight;
        if (ranks[x] > ranks[y]) tables.voteTotals[size_t{y} * c + x] += weight;
      }
    }
  }
  return tables;
}

// Depends only on the seed and the labels, so anyone can repeat the draw by hand. `tied` must hold
// at least one set.
TieDraw drawAmongTied(const PickRun& run, const std::vector<uint32_t>& tied, const std::string& seed) {
  TieDraw draw;
  draw.seed = seed;
  draw.sets = tied;
  for (uint32_t set : tied) {
    Sha256 digest;
    // The hashed text is kept beside its digest so that the explanation can print both.
    draw.texts.push_back(seed + " " + setLabels(run, set));
    digest.add(draw.texts.back());
    draw.digests.push_back(digest.hex());
  }
  // Digests of one length compare as text as they do as numbers; of two
  // equal ones (never met in practice) the lower index wins.
  const auto smallest = std::min_element(draw.digests.begin(), draw.digests.end()) - draw.digests.begin();
  draw.winner = tied[smallest];
  return draw;
}

Explanation explainOutcome(const PickRun& run, const Election& election, const ResultContext& context,
                           const PickOutcome& outcome, const PairwiseTables& tables,
                           const std::optional<TieDraw>& draw, bool showAll) {
  Explanation explanation;
  // Without a draw the first winner stands for the outcome, so winners must not be empty.
  explanation.elected = draw ? draw->winner : outcome.winners.front();
  explanation.draw = draw;
  explanation.tieLeftOpen = outcome.winners.size() > 1;
  // A single unbeaten set leaves tied and order empty, and the tie-break text below is then
  // skipped.
  if (outcome.unbeaten.size() > 1) {
    explanation.tied = outcome.unbeaten;
    explanation.order = outcome.order;
  }
  const uint32_t elected = explanation.elected;

  // Two searches give the paths to and from every rival, so the paths between rivals never have to
  // be worked out.
  const WidestPaths forward = widestPaths<true>(run, elected), backward = widestPaths<false>(run, elected);
  std::vector<uint32_t> rivals;
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    if (w != elected) rivals.push_back(w);
  }
  // Nearest first: the least by which the path to the rival exceeds the path back.
  std::stable_sort(rivals.begin(), rivals.end(), [&](uint32_t a, uint32_t b) {
    // A rival with 5.0 to it and 4.5 back (0.5 apart) comes before one with 6.0 and 3.0. The
    // stable sort leaves equal distances in index order.
    return forward.value[a] - backward.value[a] < forward.value[b] - backward.value[b];
  });
  // Taken before the list is cut, since the text says how many rivals there are in total.
  explanation.rivalCount = static_cast<uint32_t>(rivals.size());
  explanation.shownAll = showAll || rivals.size() <= closestRivalsShown;
  if (!explanation.shownAll) rivals.resize(closestRivalsShown);
  for (uint32_t r : rivals) {
    explanation.rivals.push_back({r, pathFromSource(run, forward, r), pathToSource(run, backward, r)});
  }

  // A reference to the list that explainTieBreak also appends to, so the order of the calls below
  // is the order of the lines.
  std::vector<std::string>& text = explanation.text;
  const std::string electedLabels = setLabels(run, elected);
  // While a tie is open and no draw was made, the set is only the first of several, and the
  // heading must not call it elected.
  text.push_back("Why " + electedLabels + " (" + reportLine(elected) + ")" +
                 (explanation.tieLeftOpen && !draw ? " stands first among the sets tied:" : " is elected:"));
  if (explanation.tied.size() > 1) {
    text.push_back("  " + std::to_string(explanation.tied.size()) +
                   " winning sets are beaten by no other along strongest paths:");
    for (size_t i = 0; i < explanation.tied.size(); ++i) {
      text.push_back("    set " + std::to_string(i + 1) + ": " + setLabels(run, explanation.tied[i]) + " (" +
                     reportLine(explanation.tied[i]) + ")");
    }
    // Comes after the numbered list above because its lines refer to those set numbers.
    explainTieBreak(run, election, tables, explanation);
  }
  if (explanation.tieLeftOpen) {
    explanation.leftOpen = outcome.winners;
    explanation.whyLeftOpen =
        "Between any two of them the strongest path each way is the same within 1e-7, so neither beats the other, "
        "and every candidate of the pairwise order is in all of them or in none.";
    // Each winner is looked up among the tied sets to get its number, so the winners have to be
    // some of the unbeaten ones.
    text.push_back("  The tie is left open between " + numberedSets(run, explanation.tied, outcome.winners) + ".");
    text.push_back("  " + explanation.whyLeftOpen);
  }
  if (draw) {
    text.push_back("  Settled by a draw from the seed \"" + printableText(draw->seed) +
                   "\": each set's SHA-256 of the seed, one blank and its labels");
    text.push_back("  separated by blanks (printf '%s' 'TEXT' | sha256sum); the smallest wins:");
    for (size_t i = 0; i < draw->sets.size(); ++i) {
      // Shows the text that was hashed next to its digest, so that a reader can recompute each
      // line with the command above.
      text.push_back("    " + numberedSets(run, explanation.tied, {draw->sets[i]}) + "  sha256(\"" +
                     printableText(draw->texts[i]) + "\") = " + draw->digests[i] +
                     (draw->sets[i] == draw->winner ? "  drawn" : ""));
    }
  }
  text.push_back("  Strongest paths (a path is as strong as its weakest link; each link is the strength of the report's");
  text.push_back("  candidate set with the candidate coming in distinguished) between " + electedLabels + " and " +
                 (explanation.shownAll ? "each of its " + std::to_string(explanation.rivalCount) + " rivals"
                                       : "its " + std::to_string(rivals.size()) + " closest rivals of " +
                                             std::to_string(explanation.rivalCount)) +
                 ", nearest first:");
  for (size_t i = 0; i < explanation.rivals.size(); ++i) {
    const RivalPaths& rival = explanation.rivals[i];
    const std::string rivalLabels = setLabels(run, rival.index);
    text.push_back("  rival " + std::to_string(i + 1) + ": " + rivalLabels + " (" + reportLine(rival.index) + "; " +
                   exchanged(context, election, run, elected, rival.index) + ")");
    // The path to the rival must be stronger by more than the tolerance; a smaller lead is
    // reported as a tie, so rounding in the last digits decides nothing.
    const bool beats = rival.pathBack.strength + strengthTolerance < rival.pathTo.strength;
    text.push_back("    " + electedLabels + (beats ? " beats " : " ties with ") + rivalLabels + ": strongest path " +
                   figure(rival.pathTo.strength) + " (" + through(run, rival.pathTo) + "), strongest path back " +
                   figure(rival.pathBack.strength) + " (" + through(run, rival.pathBack) + ")");
    linkLines(run, election, rival.pathTo, "path: ", text);
    linkLines(run, election, rival.pathBack, "back: ", text);
  }
  return explanation;
}

std::string tablesText(const ResultContext& context, const Election& election, const PairwiseTables& tables) {
  const uint32_t c = election.candidateCount;
  std::string text = "First preferences (a ballot that ranks several first counts for each):\n";
  // One width for every column, that of the longest total; it starts at 1 for the "-" on the
  // diagonal.
  size_t width = 1;
  for (uint32_t x = 0; x < c; ++x) {
    for (uint32_t y = 0; y < c; ++y) width = std::max(width, std::to_string(tables.total(x, y)).size());
  }
  for (uint32_t x = 0; x < c; ++x) {
    text += "  " + summaryCandidate(context, election, x) + "  " + std::to_string(tables.firstPreferences[x]) + "\n";
  }
  text += "Pairwise vote totals (ballots that rank the row's candidate above the column's):\n";
  // The last candidate's label is taken as the longest. The padding of each row subtracts a
  // label's size from this unsigned width, so a longer label would wrap around to a huge number.
  const size_t labelWidth = label(election, c - 1).size();
  // Right-aligns a cell: "42" to width 5 gets three blanks. A cell already wider is left as it is,
  // which also keeps the subtraction from going below 0.
  auto padded = [](std::string cell, size_t to) { return std::string(to > cell.size() ? to - cell.size() : 0, ' ') + cell; };
  std::string head = "  " + std::string(labelWidth, ' ');
  for (uint32_t y = 0; y < c; ++y) head += " " + padded(label(election, y), width);
  text += head + "\n";
  for (uint32_t x = 0; x < c; ++x) {
    std::string row = "  " + label(election, x) + std::string(labelWidth - label(election, x).size(), ' ');
    // A candidate is not compared with itself, so the diagonal shows a dash instead of a
    // misleading 0.
    for (uint32_t y = 0; y < c; ++y) row += " " + padded(x == y ? "-" : std::to_string(tables.total(x, y)), width);
    const std::string& name = context.names.names[x];
    text += row + (name.empty() ? "" : "  " + printableText(name)) + "\n";
  }
  return text;
}
