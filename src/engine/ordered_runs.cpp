// Speculative parallel engine runs, committed in order.
#include "engine/ordered_runs.h"

#include <sched.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/stages.h"

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void createEnginePool(EnginePool& pool, const Election& election, uint32_t rowWidth, unsigned threads) {
  pool.engines.clear();
  const unsigned workers = threads > 1 ? threads : 0;
  for (unsigned i = 0; i <= workers; ++i) {
    pool.engines.push_back(std::make_unique<Engine>());
    createEngineStorage(*pool.engines.back(), election, rowWidth);
  }
}

namespace {

void setCounters(Engine& engine, const RefinementCounters& counters) {
  engine.totalRefineSteps = counters.totalRefineSteps;
  engine.refinedRunCount = counters.refinedRunCount;
}

// Brings one batch's results into the sequence: each refined run must have
// entered with the budget the sequence gives it, else it is done again.
std::vector<double> commitResults(const OrderedRuns& runs, EnginePool& pool, uint32_t batch,
                                  std::vector<RunResult>& results, RefinementCounters& counters) {
  Engine& own = *pool.engines.back();
  std::vector<double> strengths(results.size());
  for (uint32_t i = 0; i < results.size(); ++i) {
    RunResult& result = results[i];
    if (result.refined &&
        result.firstBudget != firstRefinementBudget(counters.totalRefineSteps, counters.refinedRunCount + 1)) {
      setCounters(own, counters);
      result = recordRun(own, [&] { runs.redoRun(batch, i, own); });
      ++pool.redoneRuns;
    }
    if (result.refined) {
      ++counters.refinedRunCount;
      counters.totalRefineSteps += result.steps;
    }
    strengths[i] = result.strength;
  }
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

}  // namespace

void runOrdered(const OrderedRuns& runs, EnginePool& pool, RefinementCounters& counters) {
  const uint32_t workers = static_cast<uint32_t>(pool.engines.size() - 1);
  Engine& own = *pool.engines.back();
  std::vector<RunResult> ownResults;
  auto runOwn = [&](uint32_t b) {
    setCounters(own, counters);
    ownResults.clear();
    runs.runBatch(b, own, ownResults);
    return commitResults(runs, pool, b, ownResults, counters);
  };
  if (workers == 0) {
    for (uint32_t b = 0; b < runs.batchCount; ++b) runs.commitBatch(b, runOwn(b));
    return;
  }

  // Workers run at most `window` batches ahead of the commit, each with the
  // statistics last committed. The commit does a batch itself when no worker
  // has taken it yet, or when the budget its worker guessed is already wrong:
  // waiting for that worker would only make the run twice, one after the other.
  const uint32_t window = 4 * workers;
  struct Slot {
    std::vector<RunResult> results;
    RefinementCounters guess;
    uint32_t batch = 0;
    bool busy = false, ready = false;
  };
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t nextBatch = 0, committed = 0;
  RefinementCounters latest = counters;
  bool stop = false;
  std::exception_ptr failure;
  auto fail = [&] {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::current_exception();
    stop = true;
    changed.notify_all();
  };

  auto work = [&](Engine& engine) {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return stop || nextBatch >= runs.batchCount ||
                 (nextBatch < committed + window && !slots[nextBatch % window].busy);
        });
        if (stop || nextBatch >= runs.batchCount) return;
        slot = &slots[nextBatch % window];
        slot->batch = nextBatch++;
        slot->busy = true;
        slot->ready = false;
        slot->guess = extrapolate(latest, committed, slot->batch);
      }
      setCounters(engine, slot->guess);
      try {
        slot->results.clear();
        runs.runBatch(slot->batch, engine, slot->results);
      } catch (...) {
        fail();
        return;
      }
      std::lock_guard lock(mutex);
      slot->busy = false;
      slot->ready = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(*pool.engines[w]));

  for (uint32_t b = 0; b < runs.batchCount; ++b) {
    Slot& slot = slots[b % window];
    bool doItHere = false;
    {
      std::unique_lock lock(mutex);
      const uint32_t budget = firstRefinementBudget(counters.totalRefineSteps, counters.refinedRunCount + 1);
      changed.wait(lock, [&] {
        if (stop || (slot.ready && slot.batch == b)) return true;
        if (nextBatch == b) {
          ++nextBatch;
          doItHere = true;
        } else if (slot.busy && slot.batch == b &&
                   firstRefinementBudget(slot.guess.totalRefineSteps, slot.guess.refinedRunCount + 1) != budget) {
          doItHere = true;
        }
        return doItHere;
      });
      if (stop) break;
    }
    pool.takenOverBatches += doItHere;
    try {
      runs.commitBatch(b, doItHere ? runOwn(b) : commitResults(runs, pool, b, slot.results, counters));
    } catch (...) {
      fail();
      break;
    }
    std::lock_guard lock(mutex);
    if (!doItHere) slot.ready = false;
    committed = b + 1;
    latest = counters;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}
