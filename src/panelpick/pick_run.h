// panelpick's tables: every candidate set of seats+1 members with its
// strengths, every winning set of seats members, and the links between
// winning sets that differ in one member, which follow from the two.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ordered_runs.h"
#include "input/data_file.h"
#include "input/report_file.h"
#include "results/progress.h"

struct PickRun {
  uint32_t seatCount = 0, candidateCount = 0;
  uint32_t winningSetCount = 0, setCount = 0;
  std::vector<uint32_t> setList;       // setCount rows of seatCount+1 ascending members
  std::vector<double> strengthTable;   // setCount rows: the strength with member k distinguished
  std::vector<uint32_t> winningSetList;  // winningSetCount rows of seatCount ascending members
  // C(n, k) at n * (seatCount + 2) + k for n < candidateCount, k <= seatCount + 1:
  // the index of a winning or candidate set from its members.
  std::vector<uint32_t> binomialTable;
  uint64_t redoneRuns = 0, takenOverSets = 0;  // how often the threads' guesses missed

  const uint32_t* candidateSet(uint32_t s) const { return setList.data() + size_t{s} * (seatCount + 1); }
  const uint32_t* winningSet(uint32_t w) const { return winningSetList.data() + size_t{w} * seatCount; }
};

// n over k, exact wherever it fits in 32 bits (the largest 32-bit value beyond).
uint32_t binomial(uint32_t n, uint32_t k);

// The next set of `size` ascending members in lexicographic order; false
// after the last.
bool advanceSet(uint32_t* members, uint32_t size, uint32_t candidateCount);

// Checks that the election's seats and table sizes can be counted, before any
// report is touched; throws InputError naming the sizes.
void checkPickSizes(const Election& election);

// What a count of the election takes: its engine runs, and the least its
// report can hold, to be weighed against the room where it goes.
uint64_t engineRunCount(const Election& election);
uint64_t smallestReportBytes(const Election& election);

// Runs the engine for every member of every candidate set on `threads`
// processors, writing the strength table block of the report as it goes; the
// report is the same for any number of threads.
void evaluateCandidateSets(PickRun& run, const Election& election, ReportFile& report,
                           unsigned threads, const ProgressHook& progress = {});

// The strength table block of the report, from a table already filled, as
// one piece.
void writeStrengthTable(ReportFile& report, const PickRun& run);

// The engine runs of candidate sets [first, end) as a count does them, each
// with what it left to the sequence, starting from no refinement statistics:
// those of the sets before are not known. The merge brings them into the
// sequence (commitRecordedRun).
std::vector<RunResult> evaluateSetRange(const Election& election, uint32_t first, uint32_t end, unsigned threads,
                                        const ProgressHook& progress = {});

// Lists the winning sets and fills the binomial table; releases setList, as
// from here on a candidate set is known by its index alone.
void enumerateWinningSets(PickRun& run);
void buildBinomialTable(PickRun& run);
uint32_t indexOfWinningSet(const PickRun& run, const uint32_t* members);
uint32_t indexOfCandidateSet(const PickRun& run, const uint32_t* members);

// The links of a winning set, computed from its members and the strength
// table instead of stored. Two winning sets are linked when one becomes the
// other by exchanging one member: the link A -> A - a + c carries the
// strength of the candidate set A + c with c distinguished. So for each
// candidate c that A lacks, A's out-links are the m sets A + c - a with that
// one strength, and its in-links come from the m sets A + c - a, each with
// the strength of A + c with a distinguished.
struct LinkScratch {
  std::vector<uint32_t> sums;     // per member position
  std::vector<uint32_t> lacking;  // per candidate the set lacks
};

// visit(otherEnd, entry) for every out-link (`out`) or in-link of the winning
// set of `members`, `entry` the link's strength in strengthTable: candidates c
// ascending, then the members exchanged ascending.
template <bool out, class Visit>
void forEachLink(const PickRun& run, const uint32_t* members, LinkScratch& scratch, Visit visit);

// "Stronger" between two (support, opposition) pairs of vote totals.
bool isStronger(uint32_t support1, uint32_t opposition1, uint32_t support2, uint32_t opposition2);

// Clears stillWinning of every winning set that another one beats along
// strongest paths, on up to `threads` processors: a source's two searches run
// side by side, and, where processors and memory allow, the next sources'
// too. What a source's searches prove of other sets spares those sets
// searches of their own, so sets that tie in masses take few searches.
void eliminateBeatenSets(const PickRun& run, std::vector<uint8_t>& stillWinning,
                         unsigned threads, const ProgressHook& progress = {});

// The bytes that the searches from one source take per winning set, and
// those that the whole elimination takes with one source.
uint64_t sourceSearchBytesPerSet();
uint64_t eliminationBytesPerSet();

// The candidates in the order in which they beat all not yet ordered ones by
// strongest paths of pairwise vote totals.
std::vector<uint32_t> candidateOrder(const Election& election);

struct PickOutcome {
  std::vector<uint32_t> unbeaten;  // the winning sets no other beats, ascending
  std::vector<uint32_t> order;     // the tie-break's candidate order; empty without a tie
  std::vector<uint32_t> winners;   // those the tie-break keeps, ascending
};

// "unbeaten", "tie broken" or "tie left open".
const char* outcomeWord(const PickOutcome& outcome);

// The unbeaten winning sets and the tie-break among them.
PickOutcome chooseWinners(PickRun& run, const Election& election, unsigned threads,
                          const ProgressHook& progress = {});

// "winning set: <index>" and the members' labels, for each winner: the
// result block of the report and the classic console lines.
std::string resultBlock(const PickRun& run, const std::vector<uint32_t>& winners);

// Eliminates, decides ties, and appends the result block to the report.
PickOutcome determineWinner(PickRun& run, const Election& election, ReportFile& report,
                            unsigned threads, const ProgressHook& progress = {});

// A set of k members x_0 < ... < x_(k-1) among n candidates has the index
// C(n, k) - 1 - sum over t of C(n-1-x_t, k-t). Inserting c at position p of
// A (p members below it) and then removing one member shifts the positions of
// the members between the two by one, so with prefix sums over A's members
// of the terms at their own position (alpha), one place lower (beta) and one
// place higher (gamma), every index is a few additions. Unsigned arithmetic
// wraps, and the sums differ from the true indices by whole multiples of 2^32.
template <bool out, class Visit>
void forEachLink(const PickRun& run, const uint32_t* members, LinkScratch& scratch, Visit visit) {
  const uint32_t n = run.candidateCount, m = run.seatCount, width = m + 2;
  const uint32_t* binomials = run.binomialTable.data();
  auto choose = [&](uint32_t x, uint32_t k) { return binomials[size_t{x} * width + k]; };
  scratch.sums.resize(5 * size_t{m} + 3);
  uint32_t* alphaSum = scratch.sums.data();  // m + 1, each over the members below t
  uint32_t* betaSum = alphaSum + m + 1;
  uint32_t* gammaSum = betaSum + m + 1;
  uint32_t* belowInsert = gammaSum + m + 1;  // m: member t removed, below c
  uint32_t* aboveInsert = belowInsert + m;   // m: member t removed, above c
  alphaSum[0] = betaSum[0] = gammaSum[0] = 0;
  for (uint32_t t = 0; t < m; ++t) {
    const uint32_t y = n - 1 - members[t];
    betaSum[t + 1] = betaSum[t] + choose(y, m + 1 - t);
    alphaSum[t + 1] = alphaSum[t] + choose(y, m - t);
    gammaSum[t + 1] = gammaSum[t] + choose(y, m - 1 - t);
    belowInsert[t] = betaSum[t + 1] - alphaSum[t];
    aboveInsert[t] = alphaSum[t + 1] - gammaSum[t];
  }
  const uint32_t lastWinning = run.winningSetCount - 1, allAlpha = alphaSum[m];
  const uint32_t candidateOffset = run.setCount - run.winningSetCount;
  // First every candidate set's row, to fetch the rows from memory at once;
  // they lie far apart in the table.
  scratch.lacking.resize(3 * size_t{n - m});
  uint32_t* belowBases = scratch.lacking.data();  // A + c - a_r for r < p: belowBase + belowInsert[r]
  uint32_t* aboveBases = belowBases + (n - m);    // A + c - a_j for j >= p: aboveBase + aboveInsert[j]
  uint32_t* insertAt = aboveBases + (n - m);      // p: c's position in A + c
  const double* strengths = run.strengthTable.empty() ? nullptr : run.strengthTable.data();
  for (uint32_t c = 0, p = 0, i = 0; c < n; ++c) {
    if (p < m && members[p] == c) {
      ++p;
      continue;
    }
    const uint32_t z = n - 1 - c;
    belowBases[i] = lastWinning - betaSum[p] - choose(z, m + 1 - p) - allAlpha + alphaSum[p];
    aboveBases[i] = lastWinning - alphaSum[p] - choose(z, m - p) + gammaSum[p] - allAlpha;
    insertAt[i] = p;
    if (strengths != nullptr) {
      const double* row = strengths + size_t{belowBases[i] + candidateOffset} * (m + 1);
      __builtin_prefetch(out ? row + p : row);
      if (!out) __builtin_prefetch(row + m);
    }
    ++i;
  }
  for (uint32_t i = 0; i < n - m; ++i) {
    const uint32_t belowBase = belowBases[i], aboveBase = aboveBases[i], p = insertAt[i];
    const size_t row = size_t{belowBase + candidateOffset} * (m + 1);  // A + c
    if constexpr (out) {
      for (uint32_t r = 0; r < p; ++r) visit(belowBase + belowInsert[r], row + p);
      for (uint32_t j = p; j < m; ++j) visit(aboveBase + aboveInsert[j], row + p);
    } else {
      for (uint32_t r = 0; r < p; ++r) visit(belowBase + belowInsert[r], row + r);
      for (uint32_t j = p; j < m; ++j) visit(aboveBase + aboveInsert[j], row + j + 1);
    }
  }
}
