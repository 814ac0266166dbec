// The one open-addressing scheme of the system's hash tables: linear probing
// over a power-of-two array of slots, where 0 is the empty slot and any other
// value names an entry kept elsewhere (with whatever part of its hash the
// table wants to compare first). Each table keeps its entries and decides
// what a slot holds; these find, place and rebuild its slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The first slot from the hash's home that is empty or whose value `match`
// accepts. The array must hold an empty slot.
template <class Slot, class Match>
size_t probeSlots(const std::vector<Slot>& slots, uint64_t hash, Match match) {
  const size_t mask = slots.size() - 1;
  size_t s = static_cast<size_t>(hash) & mask;
  while (slots[s] != 0 && !match(slots[s])) s = (s + 1) & mask;
  return s;
}

// The empty slot where an entry of this hash goes.
template <class Slot>
size_t emptySlot(const std::vector<Slot>& slots, uint64_t hash) {
  return probeSlots(slots, hash, [](Slot) { return false; });
}

// `slotCount` empty slots (a power of two), then entries 0 .. count-1 placed
// in order: entry(i) gives its hash and its slot value. Slots are written far
// apart, so each is asked for a few entries ahead.
template <class Slot, class Entry>
void rebuildSlots(std::vector<Slot>& slots, size_t slotCount, uint32_t count, Entry entry) {
  slots.assign(slotCount, 0);
  const size_t mask = slotCount - 1;
  constexpr uint32_t ahead = 16;
  for (uint32_t i = 0; i < count; ++i) {
    if (i + ahead < count) __builtin_prefetch(&slots[static_cast<size_t>(entry(i + ahead).hash) & mask], 1);
    const auto [hash, value] = entry(i);
    slots[emptySlot(slots, hash)] = value;
  }
}

// What rebuildSlots asks of an entry.
template <class Slot>
struct SlotEntry {
  uint64_t hash;
  Slot value;
};
