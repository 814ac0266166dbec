// panelpick's tables: every candidate set of seats+1 members with its
// strengths, every winning set of seats members, and the links between
// winning sets that differ in one member.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ordered_runs.h"
#include "input/data_file.h"
#include "input/report_file.h"
#include "results/progress.h"

struct SetLink {
  int32_t from = 0, to = 0;  // winning-set indices
  double strength = 0;       // of `from` against the candidate `to` brings in
  int32_t nextOut = -1, nextIn = -1;
};

struct PickRun {
  uint32_t seatCount = 0, candidateCount = 0;
  uint32_t winningSetCount = 0, setCount = 0;
  std::vector<uint32_t> setList;       // setCount rows of seatCount+1 ascending members
  std::vector<double> strengthTable;   // setCount rows: the strength with member k distinguished
  std::vector<uint32_t> winningSetList;  // winningSetCount rows of seatCount ascending members
  std::vector<SetLink> setLinks;
  std::vector<int32_t> firstOutLink, firstInLink;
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
                           unsigned threads = availableProcessors(), const ProgressHook& progress = {});

void enumerateWinningSets(PickRun& run);
uint32_t indexOfWinningSet(const PickRun& run, const std::vector<uint32_t>& binomialTable, const uint32_t* members);
std::vector<uint32_t> buildBinomialTable(const PickRun& run);
void buildSetLinks(PickRun& run);

// "Stronger" between two (support, opposition) pairs of vote totals.
bool isStronger(uint32_t support1, uint32_t opposition1, uint32_t support2, uint32_t opposition2);

// Clears stillWinning of every winning set that another one beats along
// strongest paths, searching from up to `threads` sources at once on one
// pool of threads.
void eliminateBeatenSets(const PickRun& run, std::vector<uint8_t>& stillWinning,
                         unsigned threads = availableProcessors(), const ProgressHook& progress = {});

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

// The unbeaten winning sets and the tie-break among them. Releases the links.
PickOutcome chooseWinners(PickRun& run, const Election& election, unsigned threads = availableProcessors(),
                          const ProgressHook& progress = {});

// "winning set: <index>" and the members' labels, for each winner: the
// result block of the report and the classic console lines.
std::string resultBlock(const PickRun& run, const std::vector<uint32_t>& winners);

// Eliminates, decides ties, and appends the result block to the report.
PickOutcome determineWinner(PickRun& run, const Election& election, ReportFile& report,
                            unsigned threads = availableProcessors(), const ProgressHook& progress = {});
