// Engine runs on every processor, with the results that one sequence of runs
// on one engine gives. The only state a run leaves to the next is the
// refinement statistics, which size the first budget of a run that refines.
// A worker runs a batch with the statistics as last committed; the commit,
// in sequence order, redoes the rare refined run whose first budget turns out
// different from the one the sequence gives it. The worker threads stay for
// the life of their pool, which also runs the drivers' other parallel work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/processors.h"
#include "platform/worker_pool.h"

struct RunResult {
  double strength = 0;
  bool refined = false;      // entered the refine-and-solve loop
  uint32_t firstBudget = 0;  // the budget it entered with
  uint32_t steps = 0;        // refinement steps it took
  double seconds = 0;        // the run's wall time
};

struct RefinementCounters {
  uint32_t totalRefineSteps = 0, refinedRunCount = 0;
};

// What one engine run that `run` performs on `engine` leaves to the sequence.
// A template, so that recording a run allocates nothing.
template <class Run>
RunResult recordRun(Engine& engine, Run&& run) {
  const EngineRunStatistics before = engineRunStatistics(engine);
  const auto start = std::chrono::steady_clock::now();
  run();
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const EngineRunStatistics after = engineRunStatistics(engine);
  result.strength = after.strengthResult;
  result.refined = after.refinedRunCount != before.refinedRunCount;
  result.firstBudget = after.firstBudget;
  result.steps = after.totalRefineSteps - before.totalRefineSteps;
  return result;
}

// One engine per worker and one for the commit, and the worker threads.
struct EnginePool {
  std::vector<EngineHandle> engines;
  std::unique_ptr<WorkerPool> workers;
  uint64_t redoneRuns = 0;        // refined runs whose guessed budget was wrong
  uint64_t takenOverBatches = 0;  // batches the commit did itself
};

void createEnginePool(EnginePool& pool, const Election& election, uint32_t rowWidth, unsigned threads);

// The bytes an engine's pattern lists and support networks hold at their capacities.
uint64_t engineBytes(const Engine& engine);
// The engines of workers `from` on go back to the size they started with.
void shrinkWorkerEngines(EnginePool& pool, const Election& election, unsigned from);

struct OrderedRuns {
  uint32_t batchCount = 0;
  unsigned workers = UINT32_MAX;  // at most so many of the pool's threads; 0: the caller's alone
  // Runs batch b's engine runs in sequence order on `engine`, recording each.
  std::function<void(uint32_t batch, Engine& engine, std::vector<RunResult>& results)> runBatch;
  // Performs run i of batch b again on `engine`.
  std::function<void(uint32_t batch, uint32_t run, Engine& engine)> redoRun;
  // Batch b's strengths, called in batch order.
  std::function<void(uint32_t batch, const std::vector<double>& strengths)> commitBatch;
  // Optional: batch b's runs as committed, each with what it left to the
  // sequence, called just before commitBatch.
  std::function<void(uint32_t batch, const std::vector<RunResult>& results)> recordBatch;
};

// Brings one run done elsewhere (by another process, from other statistics)
// into the sequence at `counters`, as the commit brings a worker's: a refined
// run that entered with another first budget than the sequence gives it is
// done again on `engine` by `redo`. True when it was.
bool commitRecordedRun(RunResult& result, Engine& engine, RefinementCounters& counters,
                       const std::function<void(Engine&)>& redo);

// The wall time of the runs a sequence committed, and of those the commit
// did again, one after another, as a worker's guess had missed.
struct RunTimes {
  double total = 0, longest = 0, redone = 0;
  uint32_t runs = 0;
};

// All batches, starting from `counters` and leaving the sequence's counters
// there. Rethrows what a batch or a commit throws, after stopping the workers.
RunTimes runOrdered(const OrderedRuns& runs, EnginePool& pool, RefinementCounters& counters);
