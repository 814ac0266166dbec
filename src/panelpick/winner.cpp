// The winner: winning sets that no other beats along strongest paths of
// links; ties among them broken by the candidates' pairwise vote totals.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <limits>
#include <string>

#include "engine/strongest_paths.h"
#include "input/candidate_labels.h"
#include "panelpick/pick_run.h"

namespace {

constexpr uint32_t noSet = UINT32_MAX;

// Strongest (widest) paths from one winning set, forward along out-links or
// backward along in-links, one set settled per step: the reached set of
// greatest value, from a heap that holds each reached and unsettled set once.
// A value is the least strength along a path, never a sum, so no value
// depends on the order in which links are offered or equal values settled.
struct PathSearch {
  std::vector<double> value;  // -1: no path found yet; the source: infinity
  std::vector<uint32_t> heap;          // reached sets not yet settled, greatest on top
  std::vector<uint32_t> heapPosition;  // per set, while it is in the heap
  LinkScratch links;
};

void siftUp(PathSearch& search, uint32_t at) {
  const uint32_t set = search.heap[at];
  while (at > 0) {
    const uint32_t parent = (at - 1) / 2;
    if (!(search.value[search.heap[parent]] < search.value[set])) break;
    search.heap[at] = search.heap[parent];
    search.heapPosition[search.heap[at]] = at;
    at = parent;
  }
  search.heap[at] = set;
  search.heapPosition[set] = at;
}

uint32_t popGreatest(PathSearch& search) {
  const uint32_t top = search.heap[0];
  const uint32_t set = search.heap.back();
  search.heap.pop_back();
  const uint32_t size = static_cast<uint32_t>(search.heap.size());
  if (size == 0) return top;
  uint32_t at = 0;
  for (;;) {
    uint32_t child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && search.value[search.heap[child]] < search.value[search.heap[child + 1]]) ++child;
    if (!(search.value[set] < search.value[search.heap[child]])) break;
    search.heap[at] = search.heap[child];
    search.heapPosition[search.heap[at]] = at;
    at = child;
  }
  search.heap[at] = set;
  search.heapPosition[set] = at;
  return top;
}

// Offers the links of settled `set`. A set settled before holds a value no
// smaller than this one's, which no offer through it can beat, so settled
// sets need no mark of their own.
template <bool out>
void offerLinks(const PickRun& run, PathSearch& search, uint32_t set) {
  const double best = search.value[set];
  const double* strengths = run.strengthTable.data();
  forEachLink<out>(run, run.winningSet(set), search.links, [&](uint32_t other, size_t entry) {
    const double v = strengths[entry] < best ? strengths[entry] : best;
    if (!(v > search.value[other])) return;
    const bool queued = search.value[other] >= 0;
    search.value[other] = v;
    if (!queued) {
      search.heap.push_back(other);
      search.heapPosition[other] = static_cast<uint32_t>(search.heap.size() - 1);
    }
    siftUp(search, search.heapPosition[other]);
  });
}

template <bool out>
void startSearch(const PickRun& run, uint32_t source, PathSearch& search) {
  search.value.assign(run.winningSetCount, -1.0);
  search.heap.clear();
  search.heapPosition.resize(run.winningSetCount);
  search.value[source] = std::numeric_limits<double>::infinity();
  offerLinks<out>(run, search, source);
}

// Settles the next set and offers its links; noSet once all are settled.
template <bool out>
uint32_t settleNext(const PickRun& run, PathSearch& search) {
  if (search.heap.empty()) return noSet;
  const uint32_t d = popGreatest(search);
  offerLinks<out>(run, search, d);
  return d;
}

// One source's two searches and the comparisons between them. A set is
// compared with the source once both searches have settled it, by whichever
// settles it second, so the two searches may run on two threads at once.
struct SourceSearch {
  uint32_t source = 0;
  PathSearch from, to;
  std::vector<uint8_t> settledWays;  // per set: 1 settled forward, 2 backward
  std::vector<uint32_t> beatenForward, beatenBackward;  // sets the source beats, by who compared them
  // The weakest path to the source from a set that beats it, by who compared them.
  double beatenByForward = 0, beatenByBackward = 0;
  std::atomic<uint32_t> uncompared{0};  // sets still open, not yet compared
  std::atomic<bool> sourceBeaten{false};
};

constexpr uint8_t forwardWay = 1, backwardWay = 2;
constexpr double noBeater = std::numeric_limits<double>::infinity();

// Compares `d` once the other search has settled it too. Returns whether the
// searches go on: once the source is beaten, only the open sets (those that
// may still turn out beaten) can change, and when all of them are compared
// the rest would change nothing.
bool compareSettled(SourceSearch& search, const std::vector<uint8_t>& open, uint32_t d, uint8_t way) {
  // The builtin rather than std::atomic_ref, which not every standard library
  // the programs are built with has yet.
  const uint8_t before = __atomic_fetch_or(&search.settledWays[d], way, __ATOMIC_ACQ_REL);
  if (before != 0) {
    const double from = search.from.value[d], to = search.to.value[d];
    if (to + strengthTolerance < from) {
      (way == forwardWay ? search.beatenForward : search.beatenBackward).push_back(d);
    } else if (from + strengthTolerance < to) {
      double& beatenBy = way == forwardWay ? search.beatenByForward : search.beatenByBackward;
      beatenBy = std::min(beatenBy, to);
      search.sourceBeaten.store(true, std::memory_order_relaxed);
    }
    if (open[d]) search.uncompared.fetch_sub(1, std::memory_order_relaxed);
  }
  return !(search.sourceBeaten.load(std::memory_order_relaxed) &&
           search.uncompared.load(std::memory_order_relaxed) == 0);
}

// Before the source's searches start: nothing settled, nothing found, every
// open set but the source to compare.
void prepareSource(SourceSearch& search, uint32_t source, const std::vector<uint8_t>& open, uint32_t openCount) {
  search.source = source;
  search.settledWays.assign(open.size(), 0);
  search.beatenForward.clear();
  search.beatenBackward.clear();
  search.beatenByForward = search.beatenByBackward = noBeater;
  search.uncompared = openCount - 1;
  search.sourceBeaten = false;
}

template <bool out>
void searchOneWay(const PickRun& run, SourceSearch& search, const std::vector<uint8_t>& open) {
  PathSearch& paths = out ? search.from : search.to;
  const uint8_t way = out ? forwardWay : backwardWay;
  startSearch<out>(run, search.source, paths);
  for (uint32_t d = settleNext<out>(run, paths); d != noSet; d = settleNext<out>(run, paths)) {
    if (!compareSettled(search, open, d, way)) return;
  }
}

// Both searches on one thread, a step of each in turn, so that both can stop early.
void searchBothWays(const PickRun& run, SourceSearch& search, const std::vector<uint8_t>& open) {
  startSearch<true>(run, search.source, search.from);
  startSearch<false>(run, search.source, search.to);
  bool forwardOpen = true, backwardOpen = true;
  while (forwardOpen || backwardOpen) {
    if (forwardOpen) {
      const uint32_t d = settleNext<true>(run, search.from);
      forwardOpen = d != noSet;
      if (forwardOpen && !compareSettled(search, open, d, forwardWay)) return;
    }
    if (backwardOpen) {
      const uint32_t d = settleNext<false>(run, search.to);
      backwardOpen = d != noSet;
      if (backwardOpen && !compareSettled(search, open, d, backwardWay)) return;
    }
  }
}

// Per winning set, the strongest of its in-links: no path to it is stronger.
constexpr uint32_t setsPerInLinkTask = 2048;
std::vector<double> strongestInLinks(const PickRun& run, WorkerPool& workers) {
  std::vector<double> strongest(run.winningSetCount, 0.0);
  const double* strengths = run.strengthTable.data();
  runTasks(workers, (run.winningSetCount + setsPerInLinkTask - 1) / setsPerInLinkTask, [&](uint32_t task) {
    LinkScratch links;
    const uint32_t end = std::min(run.winningSetCount, (task + 1) * setsPerInLinkTask);
    for (uint32_t w = task * setsPerInLinkTask; w < end; ++w) {
      double best = 0;
      forEachLink<false>(run, run.winningSet(w), links, [&](uint32_t, size_t entry) {
        best = std::max(best, strengths[entry]);
      });
      strongest[w] = best;
    }
  });
  return strongest;
}

// Strongest paths from one source on every processor, for strength tables
// of few distinct values (ties in masses): the values are settled level by
// level, strongest first, each level's sets found breadth first in rounds
// whose sets offer their links in parallel. A set's level only ever rises,
// by an atomic maximum, and it offers its links once, at its final level,
// so the values are those of the sequential search whatever the order.
constexpr size_t mostLevels = 64;
constexpr uint32_t setsPerRoundTask = 256;

struct LevelSearch {
  std::vector<double> levels;     // the table's distinct strengths, ascending
  std::vector<uint32_t> reached;  // per set: 0 none yet, else 1 + its level; the source above all
  std::vector<uint32_t> round;    // the sets that offer their links next
  std::vector<std::vector<uint32_t>> raised;  // per task of a round: sets it raised to the round's level
};

// The table's distinct strengths, ascending; empty when there are more than
// mostLevels of them.
std::vector<double> distinctLevels(const PickRun& run) {
  std::vector<double> levels;
  for (double s : run.strengthTable) {
    if (std::find(levels.begin(), levels.end(), s) != levels.end()) continue;
    if (levels.size() == mostLevels) return {};
    levels.push_back(s);
  }
  std::sort(levels.begin(), levels.end());
  return levels;
}

template <bool out>
void searchByLevels(const PickRun& run, LevelSearch& search, WorkerPool& workers, uint32_t source,
                    std::vector<double>& value) {
  const uint32_t levelCount = static_cast<uint32_t>(search.levels.size()), sourceMark = levelCount + 1;
  search.reached.assign(run.winningSetCount, 0);
  search.reached[source] = sourceMark;
  const double* strengths = run.strengthTable.data();
  // The round's sets, settled at `mark`, offer their links; those raised to
  // `mark` form the next round, the others wait for their level's turn.
  auto offerRound = [&](uint32_t mark) {
    const uint32_t tasks = static_cast<uint32_t>((search.round.size() + setsPerRoundTask - 1) / setsPerRoundTask);
    if (search.raised.size() < tasks) search.raised.resize(tasks);
    runTasks(workers, tasks, [&](uint32_t task) {
      std::vector<uint32_t>& raised = search.raised[task];
      raised.clear();
      LinkScratch links;
      const size_t end = std::min(search.round.size(), size_t{task + 1} * setsPerRoundTask);
      for (size_t i = size_t{task} * setsPerRoundTask; i < end; ++i) {
        forEachLink<out>(run, run.winningSet(search.round[i]), links, [&](uint32_t other, size_t entry) {
          const auto at = std::lower_bound(search.levels.begin(), search.levels.end(), strengths[entry]);
          const uint32_t offered = std::min(mark, static_cast<uint32_t>(at - search.levels.begin()) + 1);
          uint32_t* target = &search.reached[other];
          uint32_t now = __atomic_load_n(target, __ATOMIC_RELAXED);
          while (now < offered && !__atomic_compare_exchange_n(target, &now, offered, true, __ATOMIC_RELAXED,
                                                               __ATOMIC_RELAXED)) {
          }
          if (now < offered && offered == mark) raised.push_back(other);
        });
      }
    });
    search.round.clear();
    for (uint32_t task = 0; task < tasks; ++task) {
      search.round.insert(search.round.end(), search.raised[task].begin(), search.raised[task].end());
    }
  };
  search.round.assign(1, source);
  offerRound(sourceMark);
  for (uint32_t mark = levelCount; mark > 0; --mark) {
    search.round.clear();
    for (uint32_t w = 0; w < run.winningSetCount; ++w) {
      if (search.reached[w] == mark) search.round.push_back(w);
    }
    while (!search.round.empty()) offerRound(mark);
  }
  value.resize(run.winningSetCount);
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    const uint32_t mark = search.reached[w];
    value[w] = mark == sourceMark ? std::numeric_limits<double>::infinity()
               : mark == 0        ? -1.0
                                  : search.levels[mark - 1];
  }
}

// One source's searches by levels on every processor, then the source
// against every set, as the sequential searches would have compared them.
void searchSourceByLevels(const PickRun& run, LevelSearch& levels, WorkerPool& workers, SourceSearch& search) {
  searchByLevels<true>(run, levels, workers, search.source, search.from.value);
  searchByLevels<false>(run, levels, workers, search.source, search.to.value);
  for (uint32_t d = 0; d < run.winningSetCount; ++d) {
    if (d == search.source) continue;
    const double from = search.from.value[d], to = search.to.value[d];
    if (to + strengthTolerance < from) {
      search.beatenForward.push_back(d);
    } else if (from + strengthTolerance < to) {
      search.beatenByForward = std::min(search.beatenByForward, to);
      search.sourceBeaten = true;
    }
  }
}

// What one source's searches prove beyond its own comparisons; each set it
// settles is spared a search of its own.
// - The source beaten by X, X's path to it being q: so is every set D that
//   the source reaches with at least q. X reaches D with q too, through the
//   source, and D reaches X no more strongly than the source does, or the
//   source would reach X more strongly through D.
// - The source unbeaten, both searches complete: so is every set D still
//   winning that the source reaches as strongly as D's strongest in-link, a,
//   and that reaches the source at least as strongly. No path into D beats
//   a. A set X that the source reaches with at least a, D reaches with at
//   least a too; any other X, D reaches at least as strongly as the source
//   does, and X reaches D no more strongly than it reaches the source, which
//   does not beat the source.
void applyInferences(const SourceSearch& search, const std::vector<double>& strongestIn,
                     std::vector<uint8_t>& stillWinning, std::vector<uint8_t>& knownUnbeaten) {
  const std::vector<double>& from = search.from.value;
  const std::vector<double>& to = search.to.value;
  const auto count = static_cast<uint32_t>(stillWinning.size());
  if (search.sourceBeaten) {
    const double beatenBy = std::min(search.beatenByForward, search.beatenByBackward);
    for (uint32_t d = 0; d < count; ++d) {
      if (from[d] >= beatenBy) stillWinning[d] = 0;
    }
    return;
  }
  for (uint32_t d = 0; d < count; ++d) {
    if (stillWinning[d] && from[d] >= strongestIn[d] && to[d] >= from[d]) knownUnbeaten[d] = 1;
  }
}

}  // namespace

uint64_t sourceSearchBytesPerSet() {
  constexpr uint64_t oneWay = sizeof(decltype(PathSearch::value)::value_type) +
                              sizeof(decltype(PathSearch::heap)::value_type) +
                              sizeof(decltype(PathSearch::heapPosition)::value_type);
  return 2 * oneWay + sizeof(decltype(SourceSearch::settledWays)::value_type);
}

uint64_t eliminationBytesPerSet() {
  // The strongest in-link, and the flags of the sets still open and known unbeaten.
  return sizeof(double) + 2 * sizeof(uint8_t) + sourceSearchBytesPerSet();
}

void eliminateBeatenSets(const PickRun& run, std::vector<uint8_t>& stillWinning, unsigned threads,
                         const ProgressHook& progress) {
  // A source's searches do not depend on what the sources before it
  // eliminate, so several sources may search at once. Their outcomes apply in
  // source order, and a source that an earlier one eliminated or proved
  // unbeaten is passed over, as in one sequence. Each source's two searches
  // run on two processors where there are two. Most sources eliminate the
  // next ones, so a batch grows (doubling, up to the processors' pairs,
  // while the searches take no more memory than the strength table) only
  // while none of its sources was passed over, and shrinks to those that
  // were not. A table of few distinct strengths has one source at a time
  // search level by level on every processor instead. A source's outcome
  // also settles sets it never compared (see applyInferences), so on ties a
  // few searches decide every set.
  const uint32_t processors = threads > 0 ? threads : 1;
  const bool splitWays = processors >= 2;
  const uint64_t sourceBytes = sourceSearchBytesPerSet() * run.winningSetCount;
  const uint64_t tableBytes = run.strengthTable.size() * sizeof(double);
  const uint32_t byMemory = static_cast<uint32_t>(std::max<uint64_t>(1, tableBytes / sourceBytes));
  LevelSearch levels;
  if (processors > 2) levels.levels = distinctLevels(run);
  const bool byLevels = !levels.levels.empty();
  const uint32_t widest = byLevels ? 1 : std::min(std::max(processors / 2, 1u), byMemory);
  std::vector<SourceSearch> searches(widest);
  // No more threads than there is work for: waking idle ones costs more
  // than a small election's whole elimination.
  auto tasksOf = [&](uint32_t setsPerTask) { return (run.winningSetCount + setsPerTask - 1) / setsPerTask; };
  const uint32_t searchTasks = byLevels ? tasksOf(setsPerRoundTask) : splitWays ? 2 * widest : widest;
  WorkerPool workers(std::min(processors, std::max(searchTasks, tasksOf(setsPerInLinkTask))) - 1);
  const std::vector<double> strongestIn = strongestInLinks(run, workers);
  // A set stays open while it may still turn out beaten: still winning and
  // not known unbeaten. Only open sets are sources.
  std::vector<uint8_t> knownUnbeaten(run.winningSetCount, 0), open(run.winningSetCount);
  std::vector<uint32_t> sources;
  uint32_t width = 1;
  for (uint32_t next = 0; next < run.winningSetCount;) {
    uint32_t openCount = 0;
    for (uint32_t w = 0; w < run.winningSetCount; ++w) {
      open[w] = stillWinning[w] && !knownUnbeaten[w];
      openCount += open[w];
    }
    sources.clear();
    for (; next < run.winningSetCount && sources.size() < width; ++next) {
      if (open[next]) sources.push_back(next);
    }
    for (size_t i = 0; i < sources.size(); ++i) prepareSource(searches[i], sources[i], open, openCount);
    const uint32_t count = static_cast<uint32_t>(sources.size());
    if (byLevels) {
      if (count == 1) searchSourceByLevels(run, levels, workers, searches[0]);
    } else if (splitWays) {
      runTasks(workers, 2 * count, [&](uint32_t task) {
        if (task % 2 == 0) {
          searchOneWay<true>(run, searches[task / 2], open);
        } else {
          searchOneWay<false>(run, searches[task / 2], open);
        }
      });
    } else {
      runTasks(workers, count, [&](uint32_t i) { searchBothWays(run, searches[i], open); });
    }
    uint32_t applied = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const SourceSearch& search = searches[i];
      if (!stillWinning[search.source] || knownUnbeaten[search.source]) continue;
      ++applied;
      for (uint32_t d : search.beatenForward) stillWinning[d] = 0;
      for (uint32_t d : search.beatenBackward) stillWinning[d] = 0;
      if (search.sourceBeaten) stillWinning[search.source] = 0;
      applyInferences(search, strongestIn, stillWinning, knownUnbeaten);
    }
    width = applied == width ? std::min(2 * width, widest) : std::max(applied, 1u);
    if (progress) progress(next, run.winningSetCount);
  }
}

bool isStronger(uint32_t s1, uint32_t o1, uint32_t s2, uint32_t o2) {
  return uint64_t{s1} * o2 > uint64_t{s2} * o1 || (s1 > s2 && o1 <= o2) || (s1 >= s2 && o1 < o2) ||
         (s1 > o1 && s2 <= o2) || (s1 >= o1 && s2 < o2);
}

std::vector<uint32_t> candidateOrder(const Election& election) {
  const uint32_t c = election.candidateCount;
  auto at = [c](uint32_t x, uint32_t y) { return size_t{x} * c + y; };
  std::vector<uint32_t> voteTotals(size_t{c} * c, 0);
  for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
    const uint32_t* ranks = election.ballotType(t);
    const uint32_t weight = election.ballotTypeWeights[t];
    for (uint32_t x = 0; x < c; ++x) {
      for (uint32_t y = x + 1; y < c; ++y) {
        if (ranks[x] < ranks[y]) voteTotals[at(x, y)] += weight;
        if (ranks[x] > ranks[y]) voteTotals[at(y, x)] += weight;
      }
    }
  }
  // A link from x to y: the ballots that prefer x to y against those that prefer y to x.
  struct VoteLink {
    uint32_t support = 0, opposition = 0;
  };
  auto stronger = [](const VoteLink& a, const VoteLink& b) {
    return isStronger(a.support, a.opposition, b.support, b.opposition);
  };
  std::vector<VoteLink> path(size_t{c} * c);
  for (uint32_t x = 0; x < c; ++x) {
    for (uint32_t y = 0; y < c; ++y) path[at(x, y)] = {voteTotals[at(x, y)], voteTotals[at(y, x)]};
  }
  closeStrongestPaths(path, c, [](uint32_t) { return true; }, stronger);

  std::vector<uint32_t> order;
  std::vector<uint8_t> ordered(c, 0);
  for (bool found = true; found;) {
    found = false;
    for (uint32_t x = 0; x < c && !found; ++x) {
      if (ordered[x]) continue;
      bool beatsAll = true;
      for (uint32_t y = 0; y < c && beatsAll; ++y) {
        if (y == x || ordered[y]) continue;
        beatsAll = stronger(path[at(x, y)], path[at(y, x)]);
      }
      if (beatsAll) {
        order.push_back(x);
        ordered[x] = 1;
        found = true;
      }
    }
  }
  return order;
}

PickOutcome chooseWinners(PickRun& run, const Election& election, unsigned threads, const ProgressHook& progress) {
  std::vector<uint8_t> stillWinning(run.winningSetCount, 1);
  eliminateBeatenSets(run, stillWinning, threads, progress);

  PickOutcome outcome;
  for (uint32_t w = 0; w < run.winningSetCount; ++w) {
    if (stillWinning[w]) outcome.unbeaten.push_back(w);
  }
  if (outcome.unbeaten.size() > 1) {
    auto contains = [&](uint32_t w, uint32_t candidate) {
      const uint32_t* members = run.winningSet(w);
      return std::find(members, members + run.seatCount, candidate) != members + run.seatCount;
    };
    outcome.order = candidateOrder(election);
    for (uint32_t candidate : outcome.order) {
      bool anyContains = false;
      for (uint32_t w : outcome.unbeaten) anyContains |= stillWinning[w] && contains(w, candidate);
      if (!anyContains) continue;
      for (uint32_t w : outcome.unbeaten) {
        if (!contains(w, candidate)) stillWinning[w] = 0;
      }
    }
  }
  for (uint32_t w : outcome.unbeaten) {
    if (stillWinning[w]) outcome.winners.push_back(w);
  }
  return outcome;
}

const char* outcomeWord(const PickOutcome& outcome) {
  if (outcome.unbeaten.size() == 1) return "unbeaten";
  return outcome.winners.size() == 1 ? "tie broken" : "tie left open";
}

std::string resultBlock(const PickRun& run, const std::vector<uint32_t>& winners) {
  std::string block;
  for (uint32_t w : winners) {
    block += "winning set: " + std::to_string(w) + "\n";
    for (uint32_t i = 0; i < run.seatCount; ++i) {
      block += candidateLabel(run.candidateCount, run.winningSet(w)[i], LabelForm::withBlank);
    }
    block += "\n";
  }
  return block;
}

PickOutcome determineWinner(PickRun& run, const Election& election, ReportFile& report, unsigned threads,
                            const ProgressHook& progress) {
  PickOutcome outcome = chooseWinners(run, election, threads, progress);
  appendReport(report, "\n%s", resultBlock(run, outcome.winners).c_str());
  return outcome;
}
