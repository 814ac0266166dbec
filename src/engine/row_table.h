// Lookup of byte rows among those added since the last clear. Each list it
// serves holds distinct rows, so the one equal row it finds is the first
// equal row a scan in index order would find.
#pragma once

#include <cstdint>

#include "engine/engine.h"

constexpr uint32_t noEntry = 0xFFFFFFFFu;

inline uint64_t hashRow(const void* row, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(row);
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

// Room for `maxEntries` entries at a load of at most one half. Drops all entries.
void sizeRowTable(RowTable& table, uint32_t maxEntries);

// Room for `maxEntries` entries, keeping those it holds.
void growRowTable(RowTable& table, uint32_t maxEntries);

void clearRowTable(RowTable& table);

// The entry whose row `equal` accepts among those with this hash, or noEntry;
// `slot` is then where an entry with this hash goes.
template <class Equal>
uint32_t findRow(const RowTable& table, uint64_t hash, Equal equal, uint32_t& slot) {
  const uint32_t mask = static_cast<uint32_t>(table.slots.size() - 1);
  for (uint32_t s = static_cast<uint32_t>(hash) & mask;; s = (s + 1) & mask) {
    const uint32_t held = table.slots[s];
    if (held == 0) {
      slot = s;
      return noEntry;
    }
    if (table.entryHash[held - 1] == hash && equal(held - 1)) return held - 1;
  }
}

// Adds the next entry (index entryCount) at the slot findRow gave.
inline void insertRow(RowTable& table, uint64_t hash, uint32_t slot) {
  const uint32_t entry = table.entryCount++;
  table.slots[slot] = entry + 1;
  table.entrySlot[entry] = slot;
  table.entryHash[entry] = hash;
}

// The moving index: room for `capacity` entries, keeping those it holds.
void sizeMovingIndex(MovingIndex& index, uint32_t capacity);

// Forgets every entry, visiting only the slots they took.
void clearMovingIndex(MovingIndex& index);

template <class Equal>
uint32_t findMoving(const MovingIndex& index, uint64_t hash, Equal equal) {
  const uint32_t mask = static_cast<uint32_t>(index.slots.size() - 1);
  for (uint32_t s = static_cast<uint32_t>(hash) & mask;; s = (s + 1) & mask) {
    const uint32_t held = index.slots[s];
    if (held == 0) return noEntry;
    if (index.entryHash[held - 1] == hash && equal(held - 1)) return held - 1;
  }
}

// Adds entry `count`, the list's next one.
void appendMoving(MovingIndex& index, uint64_t hash);

// Drops the last entry's slot contents in favour of entry `to`'s: entry
// `to` is removed and the last entry takes its index (or, when `to` is the
// last, it is simply dropped).
void removeMoving(MovingIndex& index, uint32_t to);
