// A hash index of the rows of a list stored elsewhere: the engine's base and
// working pattern lists, its completion rows and a support network's groups.
// Entries are appended at the end and removed by moving the last entry into
// the hole, and the index follows every entry to its new place. Each list it
// serves holds distinct rows, so the one equal row it finds is the first a
// scan in index order would find, and the lists come out the same whatever
// the hashes. It probes as every table does (platform/open_table.h) but needs
// more: it keeps each entry's slot, so that a removal updates the slots in
// place, shifting its probe run back instead of leaving a marker, as the
// engine's lists shrink and grow in every run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/open_table.h"

constexpr uint32_t noEntry = 0xFFFFFFFFu;

struct RowTable {
  std::vector<uint32_t> slots;      // entry index + 1, 0 = empty; a power of two, at least half empty
  std::vector<uint32_t> entrySlot;  // per entry
  std::vector<uint64_t> entryHash;  // per entry
  uint32_t count = 0;               // entries 0 .. count-1 are indexed
};

// A hash of a row of bytes.
inline uint64_t hashRow(const void* row, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(row);
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

// Room for `capacity` entries, keeping those it holds.
void reserveRowTable(RowTable& table, uint32_t capacity);

// Forgets every entry, visiting only the slots they took.
void clearRowTable(RowTable& table);

// The entry whose row `equal` accepts among those with this hash, or noEntry.
template <class Equal>
uint32_t findRow(const RowTable& table, uint64_t hash, Equal equal) {
  const size_t s = probeSlots(table.slots, hash,
                              [&](uint32_t held) { return table.entryHash[held - 1] == hash && equal(held - 1); });
  return table.slots[s] != 0 ? table.slots[s] - 1 : noEntry;
}

// Adds entry `count`, the list's next one; the table must have room for it.
void appendRow(RowTable& table, uint64_t hash);

// Entry `entry` leaves the list and the last entry takes its index (when
// `entry` is the last, it is simply dropped).
void removeRow(RowTable& table, uint32_t entry);
