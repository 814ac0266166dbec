// Worker threads that stay for the life of their pool and run one job at a
// time; whatever a job throws on a worker reaches the thread that waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that wait for a job and run it, each on its own worker number.
// Joined when the pool goes.
struct WorkerPool {
  explicit WorkerPool(unsigned threadCount);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Starts `job(worker)` on every thread, worker 0 .. threadCount-1, and
  // returns at once; the job before must be waited for.
  void start(std::function<void(unsigned worker)> job);
  // Until every thread has finished the job; rethrows the first exception it threw.
  void wait();
  unsigned threadCount() const { return static_cast<unsigned>(threads.size()); }

 private:
  void serve(unsigned worker);

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable jobStarted, jobFinished;
  std::function<void(unsigned)> job;
  uint64_t jobsStarted = 0;
  unsigned running = 0;  // threads still in the current job
  bool closing = false;
  std::exception_ptr failure;
};

// task(i) for every i below `count`, on the pool's threads and the caller at
// once, in no particular order; returns when all have run and rethrows the
// first exception one threw.
void runTasks(WorkerPool& pool, uint32_t count, const std::function<void(uint32_t task)>& task);
