// Creation and growth of the engine's working storage.
#include <bit>
#include <new>

#include "engine/engine.h"
#include "engine/row_table.h"

void reserveRowTable(RowTable& table, uint32_t capacity) {
  if (table.entrySlot.size() < capacity) {
    table.entrySlot.resize(capacity);
    table.entryHash.resize(capacity);
  }
  const uint64_t slotCount = std::bit_ceil(uint64_t{capacity} * 2 + 2);
  if (table.slots.size() >= slotCount) return;
  table.slots.assign(slotCount, 0);
  const uint32_t mask = static_cast<uint32_t>(slotCount - 1);
  for (uint32_t e = 0; e < table.count; ++e) {
    uint32_t s = static_cast<uint32_t>(table.entryHash[e]) & mask;
    while (table.slots[s] != 0) s = (s + 1) & mask;
    table.slots[s] = e + 1;
    table.entrySlot[e] = s;
  }
}

void clearRowTable(RowTable& table) {
  for (uint32_t e = 0; e < table.count; ++e) table.slots[table.entrySlot[e]] = 0;
  table.count = 0;
}

void appendRow(RowTable& table, uint64_t hash) {
  const uint32_t mask = static_cast<uint32_t>(table.slots.size() - 1);
  const uint32_t e = table.count++;
  uint32_t s = static_cast<uint32_t>(hash) & mask;
  while (table.slots[s] != 0) s = (s + 1) & mask;
  table.slots[s] = e + 1;
  table.entrySlot[e] = s;
  table.entryHash[e] = hash;
}

void removeRow(RowTable& table, uint32_t entry) {
  // Empty the entry's slot, then shift later members of its probe run back
  // so that no search stops short of them.
  const uint32_t mask = static_cast<uint32_t>(table.slots.size() - 1);
  uint32_t hole = table.entrySlot[entry];
  for (uint32_t s = (hole + 1) & mask; table.slots[s] != 0; s = (s + 1) & mask) {
    const uint32_t e = table.slots[s] - 1;
    const uint32_t home = static_cast<uint32_t>(table.entryHash[e]) & mask;
    // The entry may fill the hole unless its home lies cyclically in (hole, s].
    if (((s - home) & mask) >= ((s - hole) & mask)) {
      table.slots[hole] = e + 1;
      table.entrySlot[e] = hole;
      hole = s;
    }
  }
  table.slots[hole] = 0;
  const uint32_t last = --table.count;
  if (entry == last) return;
  table.slots[table.entrySlot[last]] = entry + 1;
  table.entrySlot[entry] = table.entrySlot[last];
  table.entryHash[entry] = table.entryHash[last];
}

namespace {

void createWorkspace(SupportWorkspace& workspace, uint32_t capacity, uint32_t rowWidth) {
  workspace = SupportWorkspace{};
  sizeGroupArrays(workspace, capacity, rowWidth);
  workspace.supportArcs.assign(size_t{capacity} + 1, SupportArc{});
  workspace.nodeLabels.assign(capacity, NodeLabel{});
}

}  // namespace

void createEngineStorage(Engine& engine, const Election& election, uint32_t rowWidth) {
  engine = Engine{};
  // Every array grows to twice its need when it is too small, so a start at
  // the smallest useful size keeps the engines of many threads lean.
  const uint32_t capacity = election.candidateCount + 1;
  engine.patternRowWidth = rowWidth;
  engine.baseCapacity = engine.patternCapacity = engine.cohortCapacity = capacity;
  engine.groupCapacity = engine.arcCapacity = engine.nodeCapacity = capacity;

  const size_t rows = size_t{capacity} * rowWidth;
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
  engine.memberCovered.assign(rowWidth, 0);
}

void growWorkingList(Engine& engine, uint64_t required) {
  if (required <= engine.patternCapacity) return;
  if (2 * required > UINT32_MAX) throw std::bad_alloc();
  engine.patternCapacity = static_cast<uint32_t>(2 * required);
  engine.patterns.resize(size_t{engine.patternCapacity} * engine.patternRowWidth);
  engine.patternWeights.resize(engine.patternCapacity);
  engine.patternTies.resize(engine.patternCapacity);
  engine.patternBeaten.resize(engine.patternCapacity);
  reserveRowTable(engine.patternIndex, engine.patternCapacity);
}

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
