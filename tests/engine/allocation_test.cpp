// Once the engine's storage has grown to what an election needs, engine runs
// allocate nothing. The global operator new of the whole test binary is
// replaced by one that counts; only this file reads the count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "engine/engine_state.h"
#include "random_election.h"

namespace {
std::atomic<uint64_t> allocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms too (std::stable_sort's buffer uses them): else they come
// from the library's allocator and go back through the free() below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
// Kept out of line: inlined where gtest deletes what it made with new, the
// free() looks mismatched to the compiler.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace {

struct EngineRun {
  std::vector<uint32_t> set;
  uint32_t position;
};

// Every run of one pass, with the refinement statistics reset first so that
// a second pass repeats the first step for step. Returns the allocations made.
uint64_t runPass(Engine& engine, const Election& election, const std::vector<EngineRun>& runs,
                 std::vector<double>& strengths) {
  engine.refinedRunCount = engine.totalRefineSteps = 0;
  const uint64_t before = allocationCount.load(std::memory_order_relaxed);
  for (size_t i = 0; i < runs.size(); ++i) {
    projectBallots(engine, election, runs[i].set, runs[i].position);
    strengths[i] = engine.strengthResult;
  }
  return allocationCount.load(std::memory_order_relaxed) - before;
}

TEST(Allocation, RunsAllocateNothingOnceStorageHasGrown) {
  std::mt19937 random(4242);
  uint64_t storageAllocations = 0, growthAllocations = 0;
  for (int e = 0; e < 150; ++e) {
    SCOPED_TRACE(testing::Message() << "election " << e);
    const Election election = randomElection(random);
    std::vector<EngineRun> runs;
    uint32_t longest = 1;
    for (int s = 0; s < 3; ++s) {
      const std::vector<uint32_t> set = randomSet(random, election.candidateCount);
      longest = std::max(longest, static_cast<uint32_t>(set.size() - 1));
      for (uint32_t position = 0; position < set.size(); ++position) runs.push_back({set, position});
    }
    std::vector<double> firstPass(runs.size()), secondPass(runs.size());

    Engine engine;
    const uint64_t before = allocationCount.load(std::memory_order_relaxed);
    createEngineStorage(engine, election, longest);
    storageAllocations += allocationCount.load(std::memory_order_relaxed) - before;

    growthAllocations += runPass(engine, election, runs, firstPass);
    EXPECT_EQ(runPass(engine, election, runs, secondPass), 0u);
    EXPECT_EQ(firstPass, secondPass);
  }
  // The count is live, and the first passes did have to grow arrays.
  EXPECT_GT(storageAllocations, 0u);
  EXPECT_GT(growthAllocations, 0u);
}

}  // namespace
