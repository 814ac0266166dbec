// Open addressing with linear probing; a removal shifts the rest of its probe
// run back instead of leaving a marker, so no search ever passes dead slots.
#include "engine/row_table.h"

#include <bit>

void reserveRowTable(RowTable& table, uint32_t capacity) {
  if (table.entrySlot.size() < capacity) {
    table.entrySlot.resize(capacity);
    table.entryHash.resize(capacity);
  }
  const uint64_t slotCount = std::bit_ceil(uint64_t{capacity} * 2 + 2);
  if (table.slots.size() >= slotCount) return;
  table.slots.assign(slotCount, 0);
  for (uint32_t e = 0; e < table.count; ++e) {
    const size_t s = emptySlot(table.slots, table.entryHash[e]);
    table.slots[s] = e + 1;
    table.entrySlot[e] = static_cast<uint32_t>(s);
  }
}

void clearRowTable(RowTable& table) {
  for (uint32_t e = 0; e < table.count; ++e) table.slots[table.entrySlot[e]] = 0;
  table.count = 0;
}

void appendRow(RowTable& table, uint64_t hash) {
  const uint32_t e = table.count++;
  const uint32_t s = static_cast<uint32_t>(emptySlot(table.slots, hash));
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
