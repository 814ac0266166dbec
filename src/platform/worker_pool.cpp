/*
 * Hands one job at a time to a fixed set of threads, and lets the caller share a run of numbered
 * tasks with them. start() publishes a job under the mutex by raising jobsStarted, serve()
 * compares that count with the last job it took, and the thread that brings running to 0 wakes
 * wait(). Each start() needs its wait() before the next, as job and running are reused.
 */
#include "platform/worker_pool.h"

#include <atomic>
#include <system_error>
#include <utility>

// A thread that cannot be started (no memory for its stack, a thread limit)
// leaves the pool smaller, down to none: the caller's own thread does the work.
WorkerPool::WorkerPool(unsigned threadCount) {
  try {
    for (unsigned w = 0; w < threadCount; ++w) threads.emplace_back(&WorkerPool::serve, this, w);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex);
    closing = true;
  }
  jobStarted.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void WorkerPool::start(std::function<void(unsigned)> next) {
  {
    std::lock_guard lock(mutex);
    job = std::move(next);
    running = threadCount();
    failure = nullptr;
    ++jobsStarted;
  }
  jobStarted.notify_all();
}

void WorkerPool::wait() {
  std::unique_lock lock(mutex);
  jobFinished.wait(lock, [&] { return running == 0; });
  if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

void WorkerPool::serve(unsigned worker) {
  uint64_t done = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      jobStarted.wait(lock, [&] { return closing || jobsStarted != done; });
      if (closing) return;
      done = jobsStarted;
    }
    std::exception_ptr thrown;
    try {
      // Called without the lock: job stays as it is until running reaches 0.
      job(worker);
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard lock(mutex);
    if (thrown && !failure) failure = thrown;
    if (--running == 0) jobFinished.notify_all();
  }
}

void runTasks(WorkerPool& pool, uint32_t count, const std::function<void(uint32_t)>& task) {
  if (pool.threadCount() == 0 || count <= 1) {
    for (uint32_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<uint32_t> next{0};
  auto takeTasks = [&] {
    for (uint32_t i = next++; i < count; i = next++) task(i);
  };
  pool.start([&](unsigned) { takeTasks(); });
  std::exception_ptr thrown;
  try {
    takeTasks();
  } catch (...) {
    thrown = std::current_exception();
    next = count;  // the others take no new task
  }
  // Waited for even when the caller's own task threw, since the workers still use next, count and
  // task by reference.
  pool.wait();
  if (thrown) std::rethrow_exception(thrown);
}
