// Every candidate set of seats+1 members in lexicographic order, one engine
// run per member, and the strength table block of the report.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "engine/engine.h"
#include "engine/ordered_runs.h"
#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "platform/system_memory.h"
#include "panelpick/pick_run.h"

namespace {

// The exact value, saturated far above anything countable.
uint64_t exactBinomial(uint64_t n, uint64_t k) {
  constexpr uint64_t saturated = uint64_t{1} << 62;
  if (k > n) return 0;
  if (k > n - k) k = n - k;
  uint64_t result = 1;
  for (uint64_t i = 0; i < k; ++i) {
    if (result > UINT64_MAX / (n - i)) return saturated;
    result = result * (n - i) / (i + 1);
    if (result > saturated) return saturated;
  }
  return result;
}

std::string sizeName(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

// Repeated multiply and divide in 32 bits overflows in its products long
// before the result does (31 over 30 is 31), so the value is formed exactly.
uint32_t binomial(uint32_t n, uint32_t k) {
  const uint64_t exact = exactBinomial(n, k);
  return exact > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(exact);
}

bool advanceSet(uint32_t* members, uint32_t size, uint32_t candidateCount) {
  uint32_t p = size;
  while (p > 0 && members[p - 1] == candidateCount - size + (p - 1)) --p;
  if (p == 0) return false;
  ++members[p - 1];
  for (uint32_t q = p; q < size; ++q) members[q] = members[p - 1] + (q - (p - 1));
  return true;
}

void checkPickSizes(const Election& election) {
  const uint32_t c = election.candidateCount, m = election.seatCount;
  if (election.seatLine == 0 && m == 0) {
    throw InputError(entryPlace(election, 0) + "the file has no \"M\" entry giving the number of seats");
  }
  const std::string place = entryPlace(election, election.seatLine);
  if (m < 1 || m >= c) {
    throw InputError(place + "cannot elect " + std::to_string(m) + " seats from " + std::to_string(c) +
                     " candidates: the seats must number at least 1 and fewer than the candidates");
  }
  // Sets are counted and indexed in 32 bits, and every set a run lists
  // stays in memory: so much bounds a run, and nothing else.
  const uint64_t sets = exactBinomial(c, m + 1), winningSets = exactBinomial(c, m);
  if (sets > UINT32_MAX || winningSets > UINT32_MAX) {
    throw InputError(place + std::to_string(c) + " candidates and " + std::to_string(m) + " seats give " +
                     std::to_string(sets) + " candidate sets and " + std::to_string(winningSets) +
                     " winning sets, too many to count (at most " + std::to_string(UINT32_MAX) + " of each)");
  }
  // The strength table and the candidate sets' members while they are
  // evaluated; then the table, the winning sets' members, their flags and the
  // searches from one source. In floating point: a product can pass 64 bits.
  using Strength = decltype(PickRun::strengthTable)::value_type;
  using Member = decltype(PickRun::setList)::value_type;
  const double entries = static_cast<double>(sets) * (m + 1);
  const double evaluating = entries * (sizeof(Strength) + sizeof(Member));
  const double comparing = entries * sizeof(Strength) +
                           static_cast<double>(winningSets) * (static_cast<double>(m) * sizeof(Member) +
                                                               sizeof(uint8_t) + eliminationBytesPerSet());
  const double tableBytes = std::max(evaluating, comparing);
  if (tableBytes > static_cast<double>(physicalMemoryBytes())) {
    const uint64_t shown = tableBytes < 0x1p63 ? static_cast<uint64_t>(tableBytes) : uint64_t{1} << 63;
    throw InputError(place + std::to_string(c) + " candidates and " + std::to_string(m) + " seats need " +
                     sizeName(shown) + " of tables, more than the " + sizeName(physicalMemoryBytes()) +
                     " this machine has");
  }
}

uint64_t engineRunCount(const Election& election) {
  return exactBinomial(election.candidateCount, election.seatCount + 1) * (election.seatCount + 1);
}

uint64_t smallestReportBytes(const Election& election) {
  const uint64_t m = election.seatCount, sets = exactBinomial(election.candidateCount, m + 1);
  // Each line: its number and a blank, labels of at least one character and
  // a blank, values of at least "0.000000" with blanks between, a line break.
  uint64_t numberDigits = 0;
  for (uint64_t first = 1, digits = 1; first <= sets; first *= 10, ++digits) {
    numberDigits += (std::min(sets, first * 10 - 1) - first + 1) * digits;
  }
  return numberDigits + sets * (1 + 2 * (m + 1) + 9 * (m + 1));
}

namespace {

// One line of the report's strength table: set s (0-based) with its members
// and strengths.
void writeStrengthLine(std::FILE* file, uint32_t candidateCount, uint32_t seatCount, uint32_t s,
                       const uint32_t* members, const double* strengths) {
  std::fprintf(file, "%" PRIu32 " ", s + 1);
  for (uint32_t i = 0; i <= seatCount; ++i) writeCandidateLabel(file, candidateCount, members[i], LabelForm::withBlank);
  for (uint32_t k = 0; k <= seatCount; ++k) std::fprintf(file, "%f%s", strengths[k], k < seatCount ? " " : "\n");
}

// The members of candidate set `index` of `size` members, in the order
// advanceSet gives.
void candidateSetAt(uint64_t index, uint32_t candidateCount, uint32_t size, uint32_t* members) {
  uint32_t next = 0;
  for (uint32_t t = 0; t < size; ++t) {
    // The sets whose member t is `next` come before those where it is higher.
    for (;; ++next) {
      const uint64_t following = exactBinomial(candidateCount - 1 - next, size - 1 - t);
      if (index < following) break;
      index -= following;
    }
    members[t] = next++;
  }
}

}  // namespace

void writeStrengthTable(ReportFile& report, const PickRun& run) {
  const uint32_t m = run.seatCount, c = run.candidateCount;
  std::vector<uint32_t> set(m + 1);
  for (uint32_t i = 0; i <= m; ++i) set[i] = i;
  appendReport(report, [&](std::FILE* file) {
    for (uint32_t s = 0; s < run.setCount; ++s) {
      if (s > 0) advanceSet(set.data(), m + 1, c);
      writeStrengthLine(file, c, m, s, set.data(), run.strengthTable.data() + size_t{s} * (m + 1));
    }
  });
}

namespace {

// The engine runs of candidate sets [first, end), whose members lie row by
// row in `members` from set `first` on, in set order from `counters`:
// `committed(s, results)` once set s's runs are final, in set order.
void runCandidateSets(const Election& election, const uint32_t* members, uint32_t first, uint32_t end,
                      EnginePool& pool, unsigned threads, RefinementCounters& counters,
                      const std::function<void(uint32_t, const RunResult*)>& committed,
                      const ProgressHook& progress) {
  const uint32_t m = election.seatCount, sets = end - first;
  auto setOf = [&](uint32_t s) { return std::span<const uint32_t>(members + size_t{s - first} * (m + 1), m + 1); };
  // Batches of consecutive sets, which share all members but the last, yet
  // enough batches to keep every thread busy.
  const uint32_t chunk = std::clamp<uint32_t>(sets / (16 * std::max(threads, 1u)), 1, 16);
  auto firstSet = [&](uint32_t b) { return first + b * chunk; };
  auto endSet = [&](uint32_t b) { return std::min(end, first + (b + 1) * chunk); };
  OrderedRuns runs;
  runs.batchCount = (sets + chunk - 1) / chunk;
  runs.runBatch = [&](uint32_t b, Engine& engine, std::vector<RunResult>& results) {
    for (uint32_t s = firstSet(b); s < endSet(b); ++s) {
      gatherSetBallots(engine, election, setOf(s));
      for (uint32_t k = 0; k <= m; ++k) {
        results.push_back(recordRun(engine, [&] { projectGatheredBallots(engine, election, setOf(s), k); }));
      }
    }
  };
  runs.redoRun = [&](uint32_t b, uint32_t i, Engine& engine) {
    const uint32_t s = firstSet(b) + i / (m + 1);
    gatherSetBallots(engine, election, setOf(s));
    projectGatheredBallots(engine, election, setOf(s), i % (m + 1));
  };
  runs.recordBatch = [&](uint32_t b, const std::vector<RunResult>& results) {
    for (uint32_t s = firstSet(b); s < endSet(b); ++s) committed(s, results.data() + size_t{s - firstSet(b)} * (m + 1));
    if (progress) progress(endSet(b) - first, sets);
  };
  runs.commitBatch = [](uint32_t, const std::vector<double>&) {};
  runOrdered(runs, pool, counters);
}

std::vector<uint32_t> setMembers(uint32_t first, uint32_t end, uint32_t candidateCount, uint32_t seatCount) {
  const uint32_t width = seatCount + 1;
  std::vector<uint32_t> members(size_t{end - first} * width, 0);
  if (first == end) return members;
  candidateSetAt(first, candidateCount, width, members.data());
  for (uint32_t s = first + 1; s < end; ++s) {
    uint32_t* set = members.data() + size_t{s - first} * width;
    std::copy(set - width, set, set);
    advanceSet(set, width, candidateCount);
  }
  return members;
}

}  // namespace

void evaluateCandidateSets(PickRun& run, const Election& election, ReportFile& report, unsigned threads,
                           const ProgressHook& progress) {
  const uint32_t m = election.seatCount, c = election.candidateCount;
  run.seatCount = m;
  run.candidateCount = c;
  run.winningSetCount = binomial(c, m);
  run.setCount = binomial(c, m + 1);
  run.setList = setMembers(0, run.setCount, c, m);
  run.strengthTable.assign(size_t{run.setCount} * (m + 1), 0);
  EnginePool pool;
  createEnginePool(pool, election, m, threads);
  createReport(report);

  // A set's strengths become final together, when the set is committed: its
  // line goes to disk then, as one piece.
  auto committed = [&](uint32_t s, const RunResult* results) {
    double* row = run.strengthTable.data() + size_t{s} * (m + 1);
    for (uint32_t k = 0; k <= m; ++k) row[k] = results[k].strength;
    appendReport(report, [&](std::FILE* file) { writeStrengthLine(file, c, m, s, run.candidateSet(s), row); });
  };
  RefinementCounters counters;  // once per program run: they accumulate over every set
  runCandidateSets(election, run.setList.data(), 0, run.setCount, pool, threads, counters, committed, progress);
  run.redoneRuns = pool.redoneRuns;
  run.takenOverSets = pool.takenOverBatches;
}

std::vector<RunResult> evaluateSetRange(const Election& election, uint32_t first, uint32_t end, unsigned threads,
                                        const ProgressHook& progress) {
  const uint32_t m = election.seatCount;
  const std::vector<uint32_t> members = setMembers(first, end, election.candidateCount, m);
  std::vector<RunResult> results(size_t{end - first} * (m + 1));
  EnginePool pool;
  createEnginePool(pool, election, m, threads);
  auto committed = [&](uint32_t s, const RunResult* set) {
    std::copy_n(set, m + 1, results.begin() + size_t{s - first} * (m + 1));
  };
  RefinementCounters counters;  // a guess: those of the sets before are not known here
  runCandidateSets(election, members.data(), first, end, pool, threads, counters, committed, progress);
  return results;
}
