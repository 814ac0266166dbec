// The engine's self-check: what the base and working lists promise after a
// run, checked the long way for tests and fuzz targets.
#include <cmath>
#include <set>
#include <sstream>
#include <string>

#include "engine/stages.h"

namespace {

// Entries of -1, 0 and +1 only; "" or what is wrong.
std::string patternFault(const int8_t* row, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) {
    if (row[i] < -1 || row[i] > 1) return "holds the byte " + std::to_string(row[i]);
  }
  return "";
}

// Seventeen significant digits tell any two different doubles apart, so a message can't show two
// unequal totals as the same number.
std::string exactly(double x) {
  std::ostringstream out;
  out.precision(17);
  out << x;
  return out.str();
}

}  // namespace

// Returns the first fault found, or an empty string if there is none. The order matters: counts
// are held against capacities before rows are read, and rows, tie counts and weights are checked
// before the indexes that are compared with them.
std::string engineInconsistency(const Engine& engine) {
  const uint32_t k = engine.memberCount;
  // Takes just the k member bytes, ignoring the rest of the row's width. The explicit length keeps
  // zero bytes, which stand for ties, from ending the string.
  auto rowOf = [k](const int8_t* row) { return std::string(reinterpret_cast<const char*>(row), k); };

  if (engine.basePatternCount > engine.baseCapacity) return "the base list outgrew its capacity";
  std::set<std::string> seen;
  double baseTotal = 0;
  for (uint32_t b = 0; b < engine.basePatternCount; ++b) {
    const std::string fault = patternFault(engine.basePattern(b), k);
    if (!fault.empty()) return "base pattern " + std::to_string(b) + " " + fault;
    if (!seen.insert(rowOf(engine.basePattern(b))).second) {
      return "base pattern " + std::to_string(b) + " repeats one before it";
    }
    baseTotal += static_cast<double>(engine.basePatternCounts[b]);
  }
  // Exact comparison works here because whole numbers add without rounding in a double up to 2^53.
  if (baseTotal != engine.ballotTotal) return "the base counts do not add up to the ballots";

  if (engine.patternCount > engine.patternCapacity) return "the working list outgrew its capacity";
  if (engine.maskSeededEntries != 0) {
    // Seeded by masks alone: the base list's masks and counts, no index yet.
    if (engine.maskSeededEntries != engine.patternCount || engine.patternCount != engine.basePatternCount) {
      return "the working list seeded by masks is not the base list";
    }
    for (uint32_t i = 0; i < engine.patternCount; ++i) {
      if (engine.patternPreferred[i] != engine.basePreferred[i] || engine.patternTied[i] != engine.baseTied[i] ||
          engine.patternWeights[i] != static_cast<double>(engine.basePatternCounts[i])) {
        return "pattern " + std::to_string(i) + " seeded by masks is not its base entry";
      }
    }
    // finishWorkingList appends its entries from number 0, so both indexes must still be empty at
    // this point.
    if (engine.patternIndex.count != 0 || engine.tieIndexWords != 0) return "a list seeded by masks is indexed";
    return "";
  }
  seen.clear();
  double total = 0;
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const std::string at = "pattern " + std::to_string(i);
    const int8_t* row = engine.pattern(i);
    const std::string fault = patternFault(row, k);
    if (!fault.empty()) return at + " " + fault;
    if (!seen.insert(rowOf(row)).second) return at + " repeats one before it";
    uint32_t ties = 0;
    bool beaten = false;
    for (uint32_t p = 0; p < k; ++p) {
      ties += row[p] == 0;
      beaten |= row[p] == -1;
    }
    if (engine.patternTies[i] != ties) {
      return at + " counts " + std::to_string(engine.patternTies[i]) + " ties, not " + std::to_string(ties);
    }
    if ((engine.patternBeaten[i] != 0) != beaten) return at + " is marked beaten wrongly";
    const double weight = engine.patternWeights[i];
    // Has to come before the sum: a NaN would make the comparison of totals below false, and the
    // fault would pass unnoticed.
    if (!std::isfinite(weight) || weight < 0) return at + " has the weight " + exactly(weight);
    total += weight;
  }
  // The shares of a completion add up to what they share only within
  // rounding, and completions repeat; weight lost or counted twice is a whole
  // share, far more.
  if (std::abs(total - engine.ballotTotal) > 1e-12 * engine.ballotTotal * (engine.patternCount + 1)) {
    return "the weights add up to " + exactly(total) + ", not to the " + exactly(engine.ballotTotal) + " ballots";
  }

  // The index holds exactly the working list's entries, each in its slot
  // under the hash of its bytes, and finds each row at its own index.
  const RowTable& index = engine.patternIndex;
  if (index.count != engine.patternCount) {
    return "the index holds " + std::to_string(index.count) + " entries for " + std::to_string(engine.patternCount) +
           " patterns";
  }
  if (index.entrySlot.size() < index.count || index.entryHash.size() < index.count) {
    return "the index has no room for its entries";
  }
  uint32_t occupied = 0;
  for (const uint32_t slot : index.slots) occupied += slot != 0;
  // Together with the loop below, which finds a slot for each entry, equal numbers rule out
  // leftover slots that point to removed entries.
  if (occupied != index.count) {
    return "the index fills " + std::to_string(occupied) + " slots for " + std::to_string(index.count) + " entries";
  }
  for (uint32_t i = 0; i < engine.patternCount; ++i) {
    const std::string at = "pattern " + std::to_string(i);
    const uint64_t hash = patternHash(engine, engine.pattern(i));
    if (index.entryHash[i] != hash) return at + " is indexed under another hash";
    // Slots store the entry number plus one. The range test comes first so that a wrong slot
    // number is reported and not used to read outside the table.
    if (index.entrySlot[i] >= index.slots.size() || index.slots[index.entrySlot[i]] != i + 1) {
      return at + " is not in the slot the index gives it";
    }
    const uint32_t found =
        findRow(index, hash, [&](uint32_t e) { return rowOf(engine.pattern(e)) == rowOf(engine.pattern(i)); });
    // The rows are known to be distinct by now, so a lookup can match only entry i. Any other
    // result means that the search path to its slot is broken.
    if (found != i) return at + " is found at " + (found == noEntry ? std::string("no entry") : std::to_string(found));
  }

  if (usesMasks(engine)) {
    for (uint32_t i = 0; i < engine.patternCount; ++i) {
      // The masks are rebuilt from the row bytes, with a bit in `preferred` for -1 and in `tied`
      // for 0, because completion with masks compares patterns by them alone.
      uint64_t preferred = 0, tied = 0;
      for (uint32_t p = 0; p < k; ++p) {
        preferred |= uint64_t{engine.pattern(i)[p] == -1} << p;
        tied |= uint64_t{engine.pattern(i)[p] == 0} << p;
      }
      if (engine.patternPreferred.size() <= i || engine.patternPreferred[i] != preferred ||
          engine.patternTied[i] != tied) {
        return "pattern " + std::to_string(i) + " has masks that are not its row's";
      }
    }
  }

  // The tie index holds each entry under its tie count, the beaten ones
  // marked, and nothing past the list's end.
  const uint32_t stride = engine.patternRowWidth + 2;
  if (engine.tieIndex.size() < size_t{engine.tieIndexWords} * stride ||
      engine.tieIndexWords < (engine.patternCount + maskWidth - 1) / maskWidth) {
    return "the tie index has no room for the list";
  }
  // Runs to the end of the last group, past the list's end, where no bit is expected. With a
  // maskWidth of 64 and 70 patterns, entries 70 to 127 must be clear in each word.
  for (uint32_t i = 0; i < engine.tieIndexWords * maskWidth; ++i) {
    const uint64_t* words = engine.tieIndex.data() + size_t{i / maskWidth} * stride;
    const uint64_t bit = uint64_t{1} << (i % maskWidth);
    // Testing all words of the group, not just the expected one, also catches an entry left behind
    // under an earlier tie count.
    for (uint32_t level = 0; level < stride; ++level) {
      const bool expected = i < engine.patternCount && (level == stride - 1 ? engine.patternBeaten[i] != 0
                                                                            : engine.patternTies[i] == level);
      if (((words[level] & bit) != 0) != expected) {
        return "the tie index " + std::string(expected ? "lacks" : "has") + " entry " + std::to_string(i) +
               (level == stride - 1 ? " among the beaten" : " at " + std::to_string(level) + " ties");
      }
    }
  }
  return "";
}
