// panelrank: every candidate ranked place by place. At each place the engine
// measures every unplaced candidate, together with those already placed,
// against every other unplaced candidate; the strengths are closed under
// strongest paths and the place goes to a candidate no other beats.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/ordered_runs.h"
#include "input/data_file.h"
#include "input/report_file.h"
#include "results/progress.h"

// How a place was decided: by the strengths alone (one contender), by place
// 1's strongest paths among several unbeaten candidates, or, among several
// that these do not separate either, by candidate order.
struct PlaceDecision {
  uint32_t candidate = 0;
  uint32_t contenders = 0;   // unbeaten at the place
  uint32_t qualifying = 0;   // of them, those place 1's paths put behind no other
};

// What a place's runs took and held, for the next place's share of the
// processors.
struct PlaceLoad {
  RunTimes runTimes;            // its committed runs; the longest is its critical run
  uint64_t engineBytes = 0;     // the largest engine after it
  double engineGrowth = 1;      // of engineBytes over the place before
};

struct RankRun {
  uint32_t candidateCount = 0;
  std::vector<uint32_t> placementList;  // distinguished, compared, then the placed in place order
  std::vector<uint8_t> placedFlags, contenderFlags;
  std::vector<double> directStrength, pathStrength, firstPathStrength;  // candidateCount^2, by rows
  std::vector<PlaceDecision> decisions;  // one per place decided so far

  // Each place's workers follow from the place before (placeWorkers), unless
  // `everyWorker` puts every place on all of the pool's workers.
  bool everyWorker = false;
  PlaceLoad lastLoad;        // the last place decided; no runs before the first
  uint64_t otherBytes = 0;   // the process's memory besides the engines, at the start
  std::vector<uint32_t> workerCounts;  // per place decided: the workers its runs had

  double& direct(uint32_t i, uint32_t j) { return directStrength[size_t{i} * candidateCount + j]; }
  double& path(uint32_t i, uint32_t j) { return pathStrength[size_t{i} * candidateCount + j]; }
  double& firstPath(uint32_t i, uint32_t j) { return firstPathStrength[size_t{i} * candidateCount + j]; }
};

// The workers for the `runs` runs of a place after `before`, of `available`:
// none (the commit's thread alone) unless more of them end the place sooner
// than one thread, by as much as they cost, past the place's critical run;
// and no more than keep the engines, each as large as one thread's, within
// half again one thread's memory (`otherBytes` besides the engines).
uint32_t placeWorkers(const PlaceLoad& before, uint32_t runs, uint32_t available, uint64_t otherBytes);

// Checks that the matrices and the engine's rows of a ranking fit in memory,
// before any report is touched; throws InputError naming the sizes.
void checkRankSizes(const Election& election);

// What a ranking takes: its engine runs, and the least its report can hold.
uint64_t rankEngineRunCount(const Election& election);
uint64_t smallestRankReportBytes(const Election& election);

// The whole ranking on `threads` processors: creates the report empty,
// decides every place, writes the last one; the report is the same for any
// number of threads. `election.seatCount` ends as the number of the last
// place decided by strengths.
// `placeDecided` sees the run after each place but the last; `progress`
// counts engine runs. Returns the run, every place decided.
RankRun rankCandidates(Election& election, ReportFile& report, unsigned threads,
                    const std::function<void(const RankRun&)>& placeDecided = {}, const ProgressHook& progress = {});

// The steps of rankCandidates: storage, tables and an empty report; then one
// choosePlace per place but the last; then the last place.
RankRun startRanking(EnginePool& pool, Election& election, ReportFile& report, unsigned threads);
void writeLastPlace(const RankRun& run, const Election& election, ReportFile& report);

// Decides place seatCount+1 and writes its matrix and place line.
void choosePlace(RankRun& run, EnginePool& pool, Election& election, ReportFile& report,
                 const std::function<void()>& runDone = {});
