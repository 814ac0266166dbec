// Why the elected winning set wins, for an observer who checks the count: the
// strongest path each way between it and its closest rivals, link by link as
// the strength table gives them; how pairwise vote totals broke a tie, or why
// a tie stays open; a draw anyone can redo from its seed; and the tables of
// first preferences and pairwise vote totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panelpick/pick_run.h"
#include "results/count_result.h"

// Each candidate's first-preference total, and the vote total of every
// candidate against every other as the tie-break counts it.
struct PairwiseTables {
  uint32_t candidateCount = 0;
  // A ballot counts whole for each candidate it ranks first, several tied
  // first included, as each then has the whole ballot in its totals against
  // the rest; a ballot that ranks every candidate alike counts for none.
  std::vector<uint32_t> firstPreferences;
  std::vector<uint32_t> voteTotals;  // (x, y) at x * candidateCount + y: ballots that rank x above y

  uint32_t total(uint32_t x, uint32_t y) const { return voteTotals[size_t{x} * candidateCount + y]; }
};

PairwiseTables pairwiseTables(const Election& election);

// One link of a path: the strength of candidate set `candidateSet` (0-based,
// the report's set number less one) with the member that `to` brings in
// distinguished.
struct PathLink {
  uint32_t from = 0, to = 0;
  double strength = 0;
  uint32_t candidateSet = 0;
  uint32_t entering = 0;  // the member `to` brings in
};

struct StrongestPath {
  double strength = 0;
  std::vector<PathLink> links;  // from the path's start to its end
  uint32_t weakest = 0;         // the first link of least strength
};

struct RivalPaths {
  uint32_t index = 0;
  StrongestPath pathTo, pathBack;  // elected set to the rival, the rival back
};

// A tie among sets left open, settled by lot: each set's SHA-256 of the seed,
// one blank and its labels separated by blanks; the smallest wins.
struct TieDraw {
  std::string seed;
  std::vector<uint32_t> sets;        // the tied sets, ascending
  std::vector<std::string> digests;  // per set, lower-case hexadecimal
  std::vector<std::string> texts;    // per set, what was hashed
  uint32_t winner = 0;
};

constexpr const char* drawProcedure =
    "For each tied set, the SHA-256 of the seed, one blank and the set's labels separated by single blanks, with "
    "no line end (printf '%s' 'SEED A C' | sha256sum); the set of the smallest digest in lower-case hexadecimal "
    "wins.";

// What a draw from `seed` among `tied` gives.
TieDraw drawAmongTied(const PickRun& run, const std::vector<uint32_t>& tied, const std::string& seed);

// "Stronger" between two (support, opposition) pairs, and the tie-break's
// candidate order step by step.
struct VotePair {
  uint32_t support = 0, opposition = 0;
};

struct TieBreakStep {
  bool ordering = true;  // a candidate placed in the order, else the sets it keeps
  uint32_t candidate = 0;
  std::vector<uint32_t> against;                // ordering: the candidates not yet ordered it beats
  std::vector<VotePair> paths, pathsBack;       // ordering: per candidate against, each way
  std::vector<uint32_t> kept, dropped;          // keeping: winning sets
  std::string text;
};

struct Explanation {
  uint32_t elected = 0;              // the winner, the drawn set, or the first of a tie left open
  std::vector<uint32_t> tied;        // unbeaten sets when there are several
  std::vector<RivalPaths> rivals;    // closest first
  uint32_t rivalCount = 0;
  bool shownAll = false;
  bool tieLeftOpen = false;
  std::vector<uint32_t> order;       // the tie-break's candidate order
  std::vector<TieBreakStep> steps;
  std::vector<uint32_t> leftOpen;   // the sets of a tie left open
  std::string whyLeftOpen;
  std::optional<TieDraw> draw;
  std::vector<std::string> text;     // the explanation in words, line by line
};

constexpr uint32_t closestRivalsShown = 10;

// The explanation of `outcome`; `draw` settles a tie left open. All rivals
// with `showAll`, else the closest ones.
Explanation explainOutcome(const PickRun& run, const Election& election, const ResultContext& context,
                           const PickOutcome& outcome, const PairwiseTables& tables,
                           const std::optional<TieDraw>& draw, bool showAll);

// The table of first preferences and the matrix of vote totals, by label and name.
std::string tablesText(const ResultContext& context, const Election& election, const PairwiseTables& tables);

// A tied set as a person counts it: its place, from 1, among the ascending `tied`.
uint32_t tiedNumber(const std::vector<uint32_t>& tied, uint32_t set);

// The sets' labels separated by blanks: "D I J L".
std::string setLabels(const PickRun& run, uint32_t set);
