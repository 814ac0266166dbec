// The strength engine: for a candidate set with one distinguished member, the
// largest level of support that every other member can be guaranteed when each
// ballot's weight may go only to members it prefers to the distinguished one.
//
// This is what the drivers use: an engine as a handle, the run functions and
// what a run leaves. One engine run, projectBallots, reduces the ballot types
// to patterns, completes the patterns that tie members with the distinguished
// candidate, then solves support networks by max-flow and leaves the strength.
// An engine's arrays are created once per program run and only ever grown;
// two engines can run side by side. Their layout is in engine/engine_state.h
// and the stages of a run in engine/stages.h, for the engine and its tests
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "input/data_file.h"

struct Engine;

struct EngineDeleter {
  void operator()(Engine* engine) const noexcept;
};
using EngineHandle = std::unique_ptr<Engine, EngineDeleter>;

// A new engine with storage for every run of one program: rows of `rowWidth`
// bytes (the longest pattern the program uses), arrays of candidates + 1
// entries to start with.
EngineHandle newEngine(const Election& election, uint32_t rowWidth);
// The same storage anew for an engine that exists.
void createEngineStorage(Engine& engine, const Election& election, uint32_t rowWidth);

// The bytes of the pattern rows an engine holds at `capacity` entries of
// `rowWidth` bytes: its largest arrays when the ballot types are many.
uint64_t engineRowBytes(uint64_t capacity, uint32_t rowWidth);

// One engine run: the set's members in `setList`, the distinguished one at
// `position`; leaves the strength in the engine (engineRunStatistics).
void projectBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                    uint32_t position);

// The same run for every position of one set, sharing the pass over the
// ballot types: gather once, then run each position. The base list, and so
// the strength, is the one projectBallots gives.
void gatherSetBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList);
void projectGatheredBallots(Engine& engine, const Election& election, std::span<const uint32_t> setList,
                            uint32_t position);

// What the engine's last run left, and its refinement statistics across runs.
struct EngineRunStatistics {
  double strengthResult = 0;
  uint32_t firstBudget = 0;  // the budget the last refined run entered its loop with
  uint32_t refinedRunCount = 0, totalRefineSteps = 0;
};
EngineRunStatistics engineRunStatistics(const Engine& engine);
