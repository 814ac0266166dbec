// How the drivers compare path strengths, and the closure of a matrix of
// link strengths under strongest (widest) paths: a path is as strong as its
// weakest link, and the strongest path between two ends is the one that counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One path strength beats another only if it exceeds it by more than this.
constexpr double strengthTolerance = 1e-7;

// Closes the n x n matrix `path` (cell (i, j) at i * n + j) under strongest
// paths among the indices `included` accepts: for each intermediate k in
// ascending order, every cell (i, j) takes the weaker of (i, k) and (k, j)
// where that beats it. `stronger(a, b)` says whether link a beats link b; of
// two links that neither beats the other, (i, k) counts as the weaker.
template <class Link, class Included, class Stronger>
void closeStrongestPaths(std::vector<Link>& path, uint32_t n, Included included, Stronger stronger) {
  auto at = [n](uint32_t x, uint32_t y) { return size_t{x} * n + y; };
  for (uint32_t k = 0; k < n; ++k) {
    if (!included(k)) continue;
    for (uint32_t i = 0; i < n; ++i) {
      if (i == k || !included(i)) continue;
      for (uint32_t j = 0; j < n; ++j) {
        if (j == k || j == i || !included(j)) continue;
        const Link& weaker = stronger(path[at(i, k)], path[at(k, j)]) ? path[at(k, j)] : path[at(i, k)];
        if (stronger(weaker, path[at(i, j)])) path[at(i, j)] = weaker;
      }
    }
  }
}
