// The strength computed the long way, for cross-checks on small elections:
// every tie completed to the end by the proportional rule, then the largest
// level that a plain max-flow gives every member, found by bisection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/data_file.h"

namespace reference {

using Pattern = std::vector<int8_t>;
using Distribution = std::map<Pattern, double>;

// -1: the member is preferred to the distinguished candidate, +1: the
// distinguished candidate is preferred, 0: tie.
inline Pattern projectBallot(const uint32_t* ranks, const std::vector<uint32_t>& set, uint32_t position) {
  Pattern p;
  const uint32_t d = ranks[set[position]];
  for (uint32_t i = 0; i < set.size(); ++i) {
    if (i == position) continue;
    const uint32_t r = ranks[set[i]];
    p.push_back(r < d ? -1 : (r > d ? 1 : 0));
  }
  return p;
}

// Completes patterns to the end, straight from the rule: the ties of a pattern
// are filled in each way the deciding ballots fill them, in proportion to the
// ballots behind each way; if no ballot decides any of them, each member alone
// preferred or the distinguished candidate preferred to all, equally.
struct FullCompletion {
  std::vector<Pattern> ballots;        // one projected pattern per ballot
  std::map<Pattern, Distribution> memo;  // per pattern, its completions per unit of weight

  const Distribution& complete(const Pattern& p) {
    if (auto found = memo.find(p); found != memo.end()) return found->second;
    Distribution result;
    std::vector<size_t> ties;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0) ties.push_back(i);
    }
    if (ties.empty()) {
      result[p] = 1;
      return memo[p] = result;
    }
    std::map<Pattern, double> ways;  // filling of the tie positions -> ballots behind it
    double total = 0;
    for (const Pattern& b : ballots) {
      Pattern way;
      for (size_t i : ties) way.push_back(b[i]);
      if (std::all_of(way.begin(), way.end(), [](int8_t x) { return x == 0; })) continue;
      ways[way] += 1;
      total += 1;
    }
    if (ways.empty()) {
      for (size_t j = 0; j <= ties.size(); ++j) {
        Pattern way(ties.size(), 0);
        for (size_t i = 0; i < ties.size(); ++i) {
          if (j == ties.size()) way[i] = 1;
          else if (i == j) way[i] = -1;
        }
        ways[way] = 1;
      }
      total = static_cast<double>(ties.size() + 1);
    }
    for (const auto& [way, count] : ways) {
      Pattern filled = p;
      for (size_t i = 0; i < ties.size(); ++i) filled[ties[i]] = way[i];
      for (const auto& [leaf, share] : complete(filled)) result[leaf] += share * count / total;
    }
    return memo[p] = result;
  }
};

// Edmonds-Karp on a dense capacity matrix.
inline double maxFlow(std::vector<std::vector<double>> capacity, size_t source, size_t sink) {
  constexpr double room = 1e-13;
  const size_t n = capacity.size();
  double flow = 0;
  for (;;) {
    std::vector<size_t> parent(n, n);
    parent[source] = source;
    std::deque<size_t> queue{source};
    while (!queue.empty() && parent[sink] == n) {
      const size_t u = queue.front();
      queue.pop_front();
      for (size_t v = 0; v < n; ++v) {
        if (parent[v] == n && capacity[u][v] > room) {
          parent[v] = u;
          queue.push_back(v);
        }
      }
    }
    if (parent[sink] == n) return flow;
    double push = capacity[parent[sink]][sink];
    for (size_t v = sink; v != source; v = parent[v]) push = std::min(push, capacity[parent[v]][v]);
    for (size_t v = sink; v != source; v = parent[v]) {
      capacity[parent[v]][v] -= push;
      capacity[v][parent[v]] += push;
    }
    flow += push;
  }
}

// The largest s such that every member can receive s, each pattern giving its
// weight only to members it ranks -1.
inline double levelOf(const Distribution& completed, uint32_t k, double ballots) {
  std::vector<std::pair<Pattern, double>> supporting;
  double unsupporting = 0;
  for (const auto& [p, w] : completed) {
    if (std::find(p.begin(), p.end(), -1) == p.end()) unsupporting += w;
    else supporting.emplace_back(p, w);
  }
  const size_t source = 0, firstMember = 1 + supporting.size(), sink = firstMember + k;
  const auto carries = [&](double s) {
    std::vector<std::vector<double>> capacity(sink + 1, std::vector<double>(sink + 1, 0));
    for (size_t g = 0; g < supporting.size(); ++g) {
      capacity[source][1 + g] = supporting[g].second;
      for (uint32_t m = 0; m < k; ++m) {
        if (supporting[g].first[m] == -1) capacity[1 + g][firstMember + m] = supporting[g].second;
      }
    }
    for (uint32_t m = 0; m < k; ++m) capacity[firstMember + m][sink] = s;
    return maxFlow(capacity, source, sink) >= k * s - 1e-11;
  };
  double low = 0, high = std::max(0.0, (ballots - unsupporting) / k);
  if (carries(high)) return high;
  for (int i = 0; i < 100; ++i) {
    const double mid = (low + high) / 2;
    if (carries(mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

inline double referenceStrength(const Election& election, const std::vector<uint32_t>& rawRanks,
                         const std::vector<uint32_t>& set, uint32_t position) {
  FullCompletion completion;
  for (uint32_t b = 0; b < election.ballotCount; ++b) {
    completion.ballots.push_back(projectBallot(rawRanks.data() + size_t{b} * election.candidateCount, set, position));
  }
  Distribution completed;
  for (const Pattern& b : completion.ballots) {
    for (const auto& [leaf, share] : completion.complete(b)) completed[leaf] += share;
  }
  return levelOf(completed, static_cast<uint32_t>(set.size() - 1), election.ballotCount);
}

inline std::string describe(const Election& election, const std::vector<uint32_t>& rawRanks,
                     const std::vector<uint32_t>& set, uint32_t position) {
  std::ostringstream out;
  out << election.candidateCount << " candidates, ballots (rank per candidate, - unranked):\n";
  for (uint32_t b = 0; b < election.ballotCount; ++b) {
    for (uint32_t c = 0; c < election.candidateCount; ++c) {
      const uint32_t r = rawRanks[size_t{b} * election.candidateCount + c];
      out << ' ' << (r == unranked ? std::string("-") : std::to_string(r));
    }
    out << '\n';
  }
  out << "set";
  for (uint32_t m : set) out << ' ' << m;
  out << ", distinguished position " << position;
  return out.str();
}

}  // namespace reference
