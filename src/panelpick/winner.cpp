// The winner: winning sets that no other beats along strongest paths of
// links; ties among them broken by the candidates' pairwise vote totals.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "engine/strongest_paths.h"
#include "input/candidate_labels.h"
#include "panelpick/pick_run.h"

namespace {

// Strongest (widest) paths from one winning set, forward along out-links or
// backward along in-links; calls `settled(D)` as each set's value is final.
// Sets are settled greatest value first from a heap that holds each open set
// once; which of several equal values goes first changes no value.
struct PathSearch {
  std::vector<double> value;      // -1: no path found yet
  std::vector<uint8_t> openFlags;
  std::vector<uint32_t> heap;     // open sets with a value, greatest on top
  std::vector<uint32_t> heapPosition;  // per set, while it is in the heap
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

template <class Settled>
void strongestPaths(const PickRun& run, uint32_t source, bool forward, PathSearch& search, Settled settled) {
  const uint32_t n = run.winningSetCount;
  search.value.assign(n, -1.0);
  search.openFlags.assign(n, 1);
  search.heap.clear();
  search.heapPosition.resize(n);
  auto firstLink = [&](uint32_t set) { return forward ? run.firstOutLink[set] : run.firstInLink[set]; };
  auto nextLink = [&](const SetLink& link) { return forward ? link.nextOut : link.nextIn; };
  auto otherEnd = [&](const SetLink& link) { return static_cast<uint32_t>(forward ? link.to : link.from); };
  auto offer = [&](uint32_t set, double v) {
    if (!(v > search.value[set])) return;
    const bool queued = search.value[set] >= 0;
    search.value[set] = v;
    if (!queued) {
      search.heap.push_back(set);
      search.heapPosition[set] = static_cast<uint32_t>(search.heap.size() - 1);
    }
    siftUp(search, search.heapPosition[set]);
  };

  search.openFlags[source] = 0;
  for (int32_t l = firstLink(source); l >= 0; l = nextLink(run.setLinks[l])) {
    const SetLink& link = run.setLinks[l];
    offer(otherEnd(link), link.strength);
  }
  while (!search.heap.empty()) {
    const uint32_t d = popGreatest(search);
    const double best = search.value[d];
    search.openFlags[d] = 0;
    settled(d);
    for (int32_t l = firstLink(d); l >= 0; l = nextLink(run.setLinks[l])) {
      const SetLink& link = run.setLinks[l];
      const uint32_t other = otherEnd(link);
      if (search.openFlags[other]) offer(other, link.strength < best ? link.strength : best);
    }
  }
}

}  // namespace

void eliminateBeatenSets(const PickRun& run, std::vector<uint8_t>& stillWinning, unsigned threads,
                         const ProgressHook& progress) {
  // A source's searches do not depend on which sets are still winning, so the
  // next few sources search at once. Their outcomes apply in source order, and
  // a source that an earlier one eliminated is passed over, as in one sequence.
  struct SourceOutcome {
    std::vector<uint32_t> beaten;  // sets the source beats
    bool sourceBeaten = false;
    PathSearch from, to;
  };
  const uint32_t width = threads > 0 ? threads : 1;
  std::vector<SourceOutcome> outcomes(width);
  WorkerPool workers(width - 1);  // with this thread, `width` searches at once
  auto search = [&](uint32_t s, SourceOutcome& outcome) {
    outcome.beaten.clear();
    outcome.sourceBeaten = false;
    strongestPaths(run, s, true, outcome.from, [](uint32_t) {});
    strongestPaths(run, s, false, outcome.to, [&](uint32_t d) {
      if (outcome.to.value[d] + strengthTolerance < outcome.from.value[d]) {
        outcome.beaten.push_back(d);
      } else if (outcome.from.value[d] + strengthTolerance < outcome.to.value[d]) {
        outcome.sourceBeaten = true;
      }
    });
  };
  std::vector<uint32_t> sources;
  for (uint32_t next = 0; next < run.winningSetCount;) {
    sources.clear();
    for (; next < run.winningSetCount && sources.size() < width; ++next) {
      if (stillWinning[next]) sources.push_back(next);
    }
    runTasks(workers, static_cast<uint32_t>(sources.size()), [&](uint32_t i) { search(sources[i], outcomes[i]); });
    for (size_t i = 0; i < sources.size(); ++i) {
      if (!stillWinning[sources[i]]) continue;
      for (uint32_t d : outcomes[i].beaten) stillWinning[d] = 0;
      if (outcomes[i].sourceBeaten) stillWinning[sources[i]] = 0;
    }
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
  run.setLinks = std::vector<SetLink>();
  run.firstOutLink = run.firstInLink = std::vector<int32_t>();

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
