// Speculative parallel engine runs, committed in order.
#include "engine/ordered_runs.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/stages.h"

void createEnginePool(EnginePool& pool, const Election& election, uint32_t rowWidth, unsigned threads) {
  pool.engines.clear();
  const unsigned workers = threads > 1 ? threads : 0;
  for (unsigned i = 0; i <= workers; ++i) {
    pool.engines.push_back(newEngine(election, rowWidth));
  }
  pool.workers = std::make_unique<WorkerPool>(workers);
}

namespace {

template <class T>
uint64_t heldBytes(const std::vector<T>& array) {
  return array.capacity() * sizeof(T);
}

uint64_t heldBytes(const RowTable& table) {
  return heldBytes(table.slots) + heldBytes(table.entrySlot) + heldBytes(table.entryHash);
}

uint64_t heldBytes(const SupportWorkspace& w) {
  return heldBytes(w.groupMasks) + heldBytes(w.groupWeights) + heldBytes(w.groupEntries) + heldBytes(w.groupOrder) +
         heldBytes(w.groupSourceArc) + heldBytes(w.supportArcs) + heldBytes(w.nodeLabels) + heldBytes(w.groupIndex);
}

}  // namespace

uint64_t engineBytes(const Engine& e) {
  return heldBytes(e.basePatterns) + heldBytes(e.basePatternCounts) + heldBytes(e.baseIndex) + heldBytes(e.patterns) +
         heldBytes(e.patternWeights) + heldBytes(e.patternTies) + heldBytes(e.patternBeaten) +
         heldBytes(e.patternIndex) + heldBytes(e.cohortRows) + heldBytes(e.cohortWeights) +
         heldBytes(e.cohortIndexes) + heldBytes(e.completionRows) + heldBytes(e.completionTies) +
         heldBytes(e.completionCounts) + heldBytes(e.completionBeaten) + heldBytes(e.completionIndex) +
         heldBytes(e.completionSlots) + heldBytes(e.primary) + heldBytes(e.secondary);
}

void shrinkWorkerEngines(EnginePool& pool, const Election& election, unsigned from) {
  for (size_t w = from; w + 1 < pool.engines.size(); ++w) {
    Engine& engine = *pool.engines[w];
    createEngineStorage(engine, election, engine.patternRowWidth);
  }
}

namespace {

void setCounters(Engine& engine, const RefinementCounters& counters) {
  engine.totalRefineSteps = counters.totalRefineSteps;
  engine.refinedRunCount = counters.refinedRunCount;
}

}  // namespace

bool commitRecordedRun(RunResult& result, Engine& engine, RefinementCounters& counters,
                       const std::function<void(Engine&)>& redo) {
  const bool again =
      result.refined &&
      result.firstBudget != firstRefinementBudget(counters.totalRefineSteps, counters.refinedRunCount + 1);
  if (again) {
    setCounters(engine, counters);
    result = recordRun(engine, [&] { redo(engine); });
  }
  if (result.refined) {
    ++counters.refinedRunCount;
    counters.totalRefineSteps += result.steps;
  }
  return again;
}

namespace {

// Brings one batch's results into the sequence: each refined run must have
// entered with the budget the sequence gives it, else it is done again.
std::vector<double> commitResults(const OrderedRuns& runs, EnginePool& pool, uint32_t batch,
                                  std::vector<RunResult>& results, RefinementCounters& counters, RunTimes& times) {
  Engine& own = *pool.engines.back();
  std::vector<double> strengths(results.size());
  for (uint32_t i = 0; i < results.size(); ++i) {
    RunResult& result = results[i];
    if (commitRecordedRun(result, own, counters, [&](Engine& engine) { runs.redoRun(batch, i, engine); })) {
      ++pool.redoneRuns;
      times.redone += result.seconds;
    }
    strengths[i] = result.strength;
    times.total += result.seconds;
    times.longest = std::max(times.longest, result.seconds);
    ++times.runs;
  }
  if (runs.recordBatch) runs.recordBatch(batch, results);
  return strengths;
}

// The statistics batch b will most likely start with: those committed, plus
// what the batches still between them and b add at the committed average.
RefinementCounters extrapolate(const RefinementCounters& committed, uint32_t committedBatches, uint32_t batch) {
  if (committedBatches == 0) return committed;
  const uint64_t ahead = batch - committedBatches;
  RefinementCounters guess;
  guess.refinedRunCount = static_cast<uint32_t>(committed.refinedRunCount +
                                                ahead * committed.refinedRunCount / committedBatches);
  guess.totalRefineSteps = static_cast<uint32_t>(committed.totalRefineSteps +
                                                 ahead * committed.totalRefineSteps / committedBatches);
  return guess;
}

// Batches run ahead of the commit in a window of slots, slot b % window for
// batch b. A slot is
//   free:  holding nothing, or a batch already committed; a worker may take it
//   busy:  a worker runs `batch` with the statistics it guessed
//   ready: the worker is done, and its results wait for the commit
//   taken: the commit runs `batch` itself while a worker still runs it; the
//          worker's results are dropped when it finishes.
enum class SlotState { free, busy, ready, taken };

struct Slot {
  std::vector<RunResult> results;
  RefinementCounters guess;
  uint32_t batch = 0;
  SlotState state = SlotState::free;
};

// What the workers and the commit share, under `mutex`.
struct Schedule {
  const OrderedRuns& runs;
  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t nextBatch = 0;  // the first batch no worker has taken
  uint32_t committed = 0;  // batches committed
  RefinementCounters latest;  // the sequence's statistics after them
  bool stop = false;
  std::exception_ptr failure;

  Schedule(const OrderedRuns& runs, uint32_t window, const RefinementCounters& counters)
      : runs(runs), slots(window), latest(counters) {}
  uint32_t window() const { return static_cast<uint32_t>(slots.size()); }
  Slot& slotOf(uint32_t batch) { return slots[batch % window()]; }
};

void fail(Schedule& schedule) {
  std::lock_guard lock(schedule.mutex);
  if (!schedule.failure) schedule.failure = std::current_exception();
  schedule.stop = true;
  schedule.changed.notify_all();
}

// A worker takes the next batch once its slot is free and the batch lies
// within the window ahead of the commit, guesses the statistics it will
// start with, and runs it; until every batch is taken or the run stops.
void work(Schedule& schedule, Engine& engine) {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(schedule.mutex);
      const uint32_t batchCount = schedule.runs.batchCount;
      schedule.changed.wait(lock, [&] {
        return schedule.stop || schedule.nextBatch >= batchCount ||
               (schedule.nextBatch < schedule.committed + schedule.window() &&
                schedule.slotOf(schedule.nextBatch).state == SlotState::free);
      });
      if (schedule.stop || schedule.nextBatch >= batchCount) return;
      slot = &schedule.slotOf(schedule.nextBatch);
      slot->batch = schedule.nextBatch++;
      slot->state = SlotState::busy;
      slot->guess = extrapolate(schedule.latest, schedule.committed, slot->batch);
    }
    setCounters(engine, slot->guess);
    try {
      slot->results.clear();
      schedule.runs.runBatch(slot->batch, engine, slot->results);
    } catch (...) {
      fail(schedule);
      return;
    }
    std::lock_guard lock(schedule.mutex);
    slot->state = slot->state == SlotState::taken ? SlotState::free : SlotState::ready;
    schedule.changed.notify_all();
  }
}

enum class BatchSource { worker, commit, stopped };

// Waits until batch `b` can be committed: its worker's results are ready, or
// the commit does it itself because no worker has taken it yet, or because
// the budget its worker guessed differs from the one the sequence has now
// (waiting for that worker would only make the run twice, one after the other).
BatchSource awaitBatch(Schedule& schedule, uint32_t b, const RefinementCounters& counters) {
  std::unique_lock lock(schedule.mutex);
  Slot& slot = schedule.slotOf(b);
  const uint32_t budget = firstRefinementBudget(counters.totalRefineSteps, counters.refinedRunCount + 1);
  auto readyForCommit = [&] { return slot.state == SlotState::ready && slot.batch == b; };
  auto guessedWrong = [&] {
    return slot.state == SlotState::busy && slot.batch == b &&
           firstRefinementBudget(slot.guess.totalRefineSteps, slot.guess.refinedRunCount + 1) != budget;
  };
  schedule.changed.wait(
      lock, [&] { return schedule.stop || readyForCommit() || schedule.nextBatch == b || guessedWrong(); });
  if (schedule.stop) return BatchSource::stopped;
  if (readyForCommit()) return BatchSource::worker;
  if (schedule.nextBatch == b) {
    ++schedule.nextBatch;
  } else {
    slot.state = SlotState::taken;
  }
  return BatchSource::commit;
}

// Batch b is in the sequence: its slot is free again unless a worker still
// runs it, and the workers guess from the new statistics.
void finishCommit(Schedule& schedule, uint32_t b, BatchSource source, const RefinementCounters& counters) {
  std::lock_guard lock(schedule.mutex);
  if (source == BatchSource::worker) schedule.slotOf(b).state = SlotState::free;
  schedule.committed = b + 1;
  schedule.latest = counters;
  schedule.changed.notify_all();
}

}  // namespace

RunTimes runOrdered(const OrderedRuns& runs, EnginePool& pool, RefinementCounters& counters) {
  const uint32_t workers = std::min(pool.workers->threadCount(), runs.workers);
  Engine& own = *pool.engines.back();
  std::vector<RunResult> ownResults;
  RunTimes times;
  auto runOwn = [&](uint32_t b) {
    setCounters(own, counters);
    ownResults.clear();
    runs.runBatch(b, own, ownResults);
    return commitResults(runs, pool, b, ownResults, counters, times);
  };
  if (workers == 0) {
    for (uint32_t b = 0; b < runs.batchCount; ++b) runs.commitBatch(b, runOwn(b));
    return times;
  }

  // Workers run at most `window` batches ahead of the commit, each with the
  // statistics last committed.
  Schedule schedule(runs, 4 * workers, counters);
  pool.workers->start([&](unsigned w) {
    if (w < workers) work(schedule, *pool.engines[w]);
  });
  for (uint32_t b = 0; b < runs.batchCount; ++b) {
    const BatchSource source = awaitBatch(schedule, b, counters);
    if (source == BatchSource::stopped) break;
    pool.takenOverBatches += source == BatchSource::commit;
    try {
      runs.commitBatch(b, source == BatchSource::commit
                              ? runOwn(b)
                              : commitResults(runs, pool, b, schedule.slotOf(b).results, counters, times));
    } catch (...) {
      fail(schedule);
      break;
    }
    finishCommit(schedule, b, source, counters);
  }
  pool.workers->wait();  // the workers' own failures are in the schedule
  if (schedule.failure) std::rethrow_exception(schedule.failure);
  return times;
}
