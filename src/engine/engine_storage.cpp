// Creation and growth of the engine's working storage.
#include <new>

#include "engine/stages.h"

namespace {

// Assigning a fresh workspace first drops all arrays, counts and group lookups of an earlier
// network, so nothing sized for an old row width survives.
void createWorkspace(SupportWorkspace& workspace, uint32_t capacity, uint32_t rowWidth) {
  workspace = SupportWorkspace{};
  sizeGroupArrays(workspace, capacity, rowWidth);
  workspace.supportArcs.assign(size_t{capacity} + 1, SupportArc{});
  workspace.nodeLabels.assign(capacity, NodeLabel{});
}

}  // namespace

// Defined here because deleting needs the complete Engine type, while engine/engine.h, which the
// drivers include, only declares it.
void EngineDeleter::operator()(Engine* engine) const noexcept { delete engine; }

// The handle owns the engine before its storage is made, so an allocation that throws still frees
// it.
EngineHandle newEngine(const Election& election, uint32_t rowWidth) {
  EngineHandle engine(new Engine);
  createEngineStorage(*engine, election, rowWidth);
  return engine;
}

// Returns a copy, so later runs don't change figures a caller has already taken.
EngineRunStatistics engineRunStatistics(const Engine& engine) {
  EngineRunStatistics statistics;
  statistics.strengthResult = engine.strengthResult;
  statistics.firstBudget = engine.firstBudget;
  statistics.refinedRunCount = engine.refinedRunCount;
  statistics.totalRefineSteps = engine.totalRefineSteps;
  return statistics;
}

// Starts from a default Engine, so the statistics, the test switches, the flow observer and the
// rank columns of an earlier election are all reset; a test has to set its switches after this
// call.
void createEngineStorage(Engine& engine, const Election& election, uint32_t rowWidth) {
  engine = Engine{};
  // Every array grows to twice its need when it is too small, so a start at
  // the smallest useful size keeps the engines of many threads lean.
  const uint32_t capacity = election.candidateCount + 1;
  engine.patternRowWidth = rowWidth;
  engine.baseCapacity = engine.patternCapacity = engine.cohortCapacity = capacity;
  engine.groupCapacity = engine.arcCapacity = engine.nodeCapacity = capacity;

  // Widened before multiplying, since the product of two 32-bit values could wrap.
  const size_t rows = size_t{capacity} * rowWidth;
  // Arrays with one entry per pattern position are sized by rowWidth, and the growth functions
  // below leave them so: a run's members must fit in it.
  engine.projectedMembers.assign(rowWidth, 0);
  engine.basePatterns.assign(rows, 0);
  engine.basePatternCounts.assign(capacity, 0);
  reserveRowTable(engine.baseIndex, capacity);

  engine.patterns.assign(rows, 0);
  engine.patternWeights.assign(capacity, 0);
  engine.patternTies.assign(capacity, 0);
  engine.patternBeaten.assign(capacity, 0);

  engine.tiePositions.assign(rowWidth, 0);
  engine.decidedPositions.assign(rowWidth, 0);
  engine.cohortRows.assign(rows, 0);
  engine.cohortWeights.assign(capacity, 0);
  engine.cohortIndexes.assign(capacity, 0);
  engine.completionRows.assign(rows, 0);
  engine.completionTies.assign(capacity, 0);
  engine.completionCounts.assign(capacity, 0);
  engine.completionBeaten.assign(capacity, 0);
  reserveRowTable(engine.completionIndex, capacity);
  reserveRowTable(engine.patternIndex, capacity);

  createWorkspace(engine.primary, capacity, rowWidth);
  createWorkspace(engine.secondary, capacity, rowWidth);
  engine.memberLoads.assign(rowWidth, MemberLoad{});
  engine.placeMembers.assign(rowWidth + 1, 0);
  engine.memberCovered.assign(rowWidth, 0);
}

// Each of the six arrays has one-byte elements, so 1,000 entries of 10 bytes come to 60,000.
// Weights, counts, masks and hash tables are not included.
uint64_t engineRowBytes(uint64_t capacity, uint32_t rowWidth) {
  // The base, working, cohort and completion lists, and each network's group masks.
  const uint64_t perEntryAndByte =
      sizeof(decltype(Engine::basePatterns)::value_type) + sizeof(decltype(Engine::patterns)::value_type) +
      sizeof(decltype(Engine::cohortRows)::value_type) + sizeof(decltype(Engine::completionRows)::value_type) +
      2 * sizeof(decltype(SupportWorkspace::groupMasks)::value_type);
  return capacity * rowWidth * perEntryAndByte;
}

// Keeps the entries already there, but growing may move the arrays, so pointers into them must be
// taken again. With room for 11 entries, a need of 12 gives 24.
void growWorkingList(Engine& engine, uint64_t required) {
  if (required <= engine.patternCapacity) return;
  // Capacities and entry indexes are 32-bit: a need of 2,147,483,647 still passes, one more
  // throws, before anything has changed.
  if (2 * required > UINT32_MAX) throw std::bad_alloc();
  engine.patternCapacity = static_cast<uint32_t>(2 * required);
  engine.patterns.resize(size_t{engine.patternCapacity} * engine.patternRowWidth);
  engine.patternWeights.resize(engine.patternCapacity);
  engine.patternTies.resize(engine.patternCapacity);
  engine.patternBeaten.resize(engine.patternCapacity);
  reserveRowTable(engine.patternIndex, engine.patternCapacity);
}

// The working list is asked to hold the doubled capacity, not just the need, and may double again:
// from 11 entries each, a need of 12 gives a base list of 24 and a working list of 48.
void growBaseList(Engine& engine, uint32_t required) {
  if (required <= engine.baseCapacity) return;
  if (uint64_t{required} * 2 > UINT32_MAX) throw std::bad_alloc();
  engine.baseCapacity = 2 * required;
  const size_t rows = size_t{engine.baseCapacity} * engine.patternRowWidth;
  engine.basePatterns.resize(rows);
  engine.basePatternCounts.resize(engine.baseCapacity);
  reserveRowTable(engine.baseIndex, engine.baseCapacity);
  // Completion rows come from the base list, so they never outnumber it.
  engine.completionRows.resize(rows);
  engine.completionTies.resize(engine.baseCapacity);
  engine.completionCounts.resize(engine.baseCapacity);
  engine.completionBeaten.resize(engine.baseCapacity);
  reserveRowTable(engine.completionIndex, engine.baseCapacity);
  // The projection seeds one working entry per base pattern.
  growWorkingList(engine, engine.baseCapacity);
}
