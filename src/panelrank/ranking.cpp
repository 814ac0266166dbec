// Place-by-place ranking and its report.
#include "panelrank/ranking.h"

#include <algorithm>
#include <string>

#include "engine/strongest_paths.h"
#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "platform/system_memory.h"

namespace {

// One batch per run, so that a run whose budget depends on the one before
// need not wait for a whole row: row by row, unplaced i (with the placed
// candidates) against every other unplaced j, both ascending. Runs the
// place's batches `first` up to `end` on `workers` of the pool's workers.
RunTimes computeDirectStrengths(RankRun& run, EnginePool& pool, const Election& election, ReportFile& report,
                                const std::function<void()>& runDone, RefinementCounters& counters,
                                uint32_t first, uint32_t end, unsigned workers) {
  const uint32_t c = run.candidateCount, place = election.seatCount;
  std::vector<uint32_t> unplaced;
  for (uint32_t x = 0; x < c; ++x) {
    if (!run.placedFlags[x]) unplaced.push_back(x);
  }
  const uint32_t u = static_cast<uint32_t>(unplaced.size()), perRow = u - 1;
  // Row and column, as positions among the unplaced, of batch b.
  auto rowOf = [&](uint32_t b) { return b / perRow; };
  auto columnOf = [&](uint32_t b) {
    const uint32_t r = b % perRow;
    return r < rowOf(b) ? r : r + 1;
  };

  OrderedRuns runs;
  runs.batchCount = end - first;
  runs.workers = workers;
  runs.runBatch = [&](uint32_t b, Engine& engine, std::vector<RunResult>& results) {
    // Distinguished candidate, compared candidate, then the placed ones.
    std::vector<uint32_t> set(run.placementList.begin(), run.placementList.begin() + place + 1);
    set[0] = unplaced[columnOf(first + b)];
    set[1] = unplaced[rowOf(first + b)];
    results.push_back(recordRun(engine, [&] { projectBallots(engine, election, set, 0); }));
  };
  runs.redoRun = [&](uint32_t b, uint32_t, Engine& engine) {
    std::vector<RunResult> ignored;
    runs.runBatch(b, engine, ignored);
  };
  runs.commitBatch = [&](uint32_t batch, const std::vector<double>& strengths) {
    const uint32_t b = first + batch, row = rowOf(b), column = columnOf(b), i = unplaced[row];
    const bool firstOfRow = b % perRow == 0, lastOfRow = b % perRow == perRow - 1;
    // The row's own column, i against itself, reads 0 where it stands.
    appendReport(report, [&](std::FILE* file) {
      if (firstOfRow) writeCandidateLabel(file, c, i, LabelForm::bare);
      if (column == row + 1) std::fprintf(file, " %f", 0.0);
      std::fprintf(file, " %f", strengths[0]);
      if (lastOfRow) std::fputs(row == u - 1 ? " 0.000000\n" : "\n", file);
    });
    run.direct(i, unplaced[column]) = strengths[0];
    if (runDone) runDone();
  };
  return runOrdered(runs, pool, counters);
}

void addTimes(RunTimes& sum, const RunTimes& part) {
  sum.total += part.total;
  sum.redone += part.redone;
  sum.longest = std::max(sum.longest, part.longest);
  sum.runs += part.runs;
}

uint64_t largestEngineBytes(const EnginePool& pool) {
  uint64_t largest = 0;
  for (const auto& engine : pool.engines) largest = std::max(largest, engineBytes(*engine));
  return largest;
}

// All of the place's runs, on the workers that the place before, or else its
// own first row, shows to pay.
void runPlace(RankRun& run, EnginePool& pool, const Election& election, ReportFile& report,
              const std::function<void()>& runDone) {
  const uint32_t available = pool.workers->threadCount();
  uint32_t unplacedCount = 0;
  for (uint32_t x = 0; x < run.candidateCount; ++x) unplacedCount += !run.placedFlags[x];
  const uint32_t runCount = unplacedCount * (unplacedCount - 1);
  RefinementCounters counters;  // each place starts the refinement statistics afresh
  PlaceLoad load;
  uint32_t done = 0;
  PlaceLoad before = run.lastLoad;
  if (!run.everyWorker && before.runTimes.runs == 0 && available > 0) {
    shrinkWorkerEngines(pool, election, 0);
    done = unplacedCount - 1;
    load.runTimes = computeDirectStrengths(run, pool, election, report, runDone, counters, 0, done, 0);
    before = load;
    before.engineBytes = largestEngineBytes(pool);
  }
  const uint32_t workers =
      run.everyWorker ? available : placeWorkers(before, runCount - done, available, run.otherBytes);
  if (!run.everyWorker) shrinkWorkerEngines(pool, election, workers);
  addTimes(load.runTimes, computeDirectStrengths(run, pool, election, report, runDone, counters, done, runCount, workers));
  load.engineBytes = largestEngineBytes(pool);
  const uint64_t lastBytes = run.lastLoad.engineBytes;
  load.engineGrowth = lastBytes > 0 ? std::max(1.0, static_cast<double>(load.engineBytes) / lastBytes) : 1;
  run.lastLoad = load;
  run.workerCounts.push_back(workers);
}

void closeUnplacedPaths(RankRun& run) {
  const uint32_t c = run.candidateCount;
  for (uint32_t i = 0; i < c; ++i) {
    for (uint32_t j = 0; j < c; ++j) {
      if (i != j && !run.placedFlags[i] && !run.placedFlags[j]) run.path(i, j) = run.direct(i, j);
    }
  }
  closeStrongestPaths(
      run.pathStrength, c, [&](uint32_t x) { return !run.placedFlags[x]; }, [](double a, double b) { return a > b; });
}

}  // namespace

uint32_t placeWorkers(const PlaceLoad& before, uint32_t runs, uint32_t available, uint64_t otherBytes) {
  // What handing a run to a worker and its result back costs, beyond the run.
  constexpr double handOverSeconds = 20e-6;
  // Workers must save a fifth of the time at least.
  constexpr double largestShare = 0.8;
  if (available == 0 || before.runTimes.runs == 0 || runs < 2) return 0;
  // With w workers, w engines and the commit's own may all grow to one
  // thread's size F: (w + 1) F <= 1.5 F + 0.5 otherBytes.
  const double engine = static_cast<double>(before.engineBytes) * before.engineGrowth;
  const double byMemory = engine > 0 ? 0.5 + 0.5 * static_cast<double>(otherBytes) / engine : available;
  const uint32_t most = static_cast<uint32_t>(std::min<double>({byMemory, double(available), double(runs)}));
  // Runs as long as the place before's; their redone share as there.
  const double scale = static_cast<double>(runs) / before.runTimes.runs;
  const double sequential = before.runTimes.total * scale, redone = before.runTimes.redone * scale;
  uint32_t chosen = 0;
  double fastest = largestShare * sequential;
  for (uint32_t w = 2; w <= most; ++w) {
    const double time = std::max(before.runTimes.longest, sequential / w) + redone + runs * handOverSeconds;
    if (time < fastest) {
      fastest = time;
      chosen = w;
    }
  }
  return chosen;
}

void checkRankSizes(const Election& election) {
  const uint64_t c = election.candidateCount;
  const uint64_t capacity = election.ballotTypeCount > c + 1 ? election.ballotTypeCount : c + 1;
  // Three strength matrices, and the engine's pattern rows as wide as the candidates.
  const uint64_t bytes = 3 * c * c * sizeof(decltype(RankRun::directStrength)::value_type) +
                         engineRowBytes(capacity, static_cast<uint32_t>(c));
  if (bytes > physicalMemoryBytes()) {
    throw InputError(entryPlace(election, election.candidateLine) + "ranking " + std::to_string(c) + " candidates over " + std::to_string(election.ballotTypeCount) +
                     " ballot types needs " + std::to_string(bytes >> 20) + " MiB, more than the " +
                     std::to_string(physicalMemoryBytes() >> 20) + " MiB this machine has");
  }
}

uint64_t rankEngineRunCount(const Election& election) {
  // u (u - 1) runs at each place with u unplaced candidates, u = c .. 2.
  const uint64_t c = election.candidateCount;
  return (c - 1) * c * (c + 1) / 3;
}

uint64_t smallestRankReportBytes(const Election& election) {
  // Each place: a row per unplaced candidate of a label and " 0.000000"-wide
  // values, its place line and an empty line; then the last place line.
  const uint64_t c = election.candidateCount;
  constexpr uint64_t placeLine = sizeof "The 1. place goes to candidate A.\n" - 1;
  uint64_t bytes = placeLine;
  for (uint64_t u = c; u >= 2; --u) bytes += u * (2 + 9 * u) + placeLine + 1;
  return bytes;
}

void choosePlace(RankRun& run, EnginePool& pool, Election& election, ReportFile& report,
                 const std::function<void()>& runDone) {
  const uint32_t c = run.candidateCount;
  const uint32_t place = ++election.seatCount;
  std::fill(run.directStrength.begin(), run.directStrength.end(), 0.0);
  runPlace(run, pool, election, report, runDone);
  closeUnplacedPaths(run);
  if (place == 1) run.firstPathStrength = run.pathStrength;

  for (uint32_t x = 0; x < c; ++x) run.contenderFlags[x] = !run.placedFlags[x];
  for (uint32_t x = 0; x < c; ++x) {
    for (uint32_t y = 0; y < c && run.contenderFlags[x]; ++y) {
      if (y != x && !run.placedFlags[x] && !run.placedFlags[y] && run.path(x, y) + strengthTolerance < run.path(y, x)) {
        run.contenderFlags[x] = 0;
      }
    }
  }
  // Among the unbeaten, the first that place 1's paths do not put behind another.
  // The others that qualify are counted, to say how the place was settled.
  uint32_t chosen = c;
  PlaceDecision decision;
  for (uint32_t x = 0; x < c; ++x) {
    if (!run.contenderFlags[x]) continue;
    ++decision.contenders;
    bool qualifies = true;
    for (uint32_t y = 0; y < c && qualifies; ++y) {
      if (y != x && run.contenderFlags[y] && run.firstPath(x, y) + strengthTolerance < run.firstPath(y, x)) {
        qualifies = false;
      }
    }
    if (!qualifies) continue;
    ++decision.qualifying;
    if (chosen == c) chosen = x;
  }
  decision.candidate = chosen;
  run.decisions.push_back(decision);
  appendReport(report, [&](std::FILE* file) {
    std::fprintf(file, "The %u. place goes to candidate ", place);
    writeCandidateLabel(file, c, chosen, LabelForm::bare);
    std::fputs(".\n\n", file);
  });
  run.placedFlags[chosen] = 1;
  run.placementList[place + 1] = chosen;
}

RankRun startRanking(EnginePool& pool, Election& election, ReportFile& report, unsigned threads) {
  const uint32_t c = election.candidateCount;
  election.seatCount = 0;
  createEnginePool(pool, election, c, threads);
  RankRun run;
  run.candidateCount = c;
  run.placementList.assign(size_t{c} + 1, 0);
  run.placedFlags.assign(c, 0);
  run.contenderFlags.assign(c, 0);
  run.directStrength.assign(size_t{c} * c, 0.0);
  run.pathStrength.assign(size_t{c} * c, 0.0);
  run.firstPathStrength.assign(size_t{c} * c, 0.0);
  run.otherBytes = residentBytes();
  createReport(report);
  return run;
}

void writeLastPlace(const RankRun& run, const Election& election, ReportFile& report) {
  appendReport(report, [&](std::FILE* file) {
    for (uint32_t x = 0; x < run.candidateCount; ++x) {
      if (run.placedFlags[x]) continue;
      std::fprintf(file, "The %u. place goes to candidate ", election.seatCount + 1);
      writeCandidateLabel(file, run.candidateCount, x, LabelForm::bare);
      std::fputs(".\n", file);
    }
  });
}

RankRun rankCandidates(Election& election, ReportFile& report, unsigned threads,
                    const std::function<void(const RankRun&)>& placeDecided, const ProgressHook& progress) {
  EnginePool pool;
  RankRun run = startRanking(pool, election, report, threads);
  const uint64_t totalRuns = rankEngineRunCount(election);
  uint64_t runsDone = 0;
  const std::function<void()> runDone = [&] { progress(++runsDone, totalRuns); };
  for (uint32_t p = 1; p < election.candidateCount; ++p) {
    choosePlace(run, pool, election, report, progress ? runDone : std::function<void()>());
    if (placeDecided) placeDecided(run);
  }
  writeLastPlace(run, election, report);
  return run;
}
