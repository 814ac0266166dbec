// Writes a seeded election data file for the benchmarks:
//   generate_election CANDIDATES SEATS BALLOTS ORDERS FORMAT SEED > file
// Ballots are drawn from ORDERS distinct truncated orders built around three
// party lists, with occasional ties, so that engine runs refine as on real
// ballots. Format 1 writes rank numbers, format 2 candidates in order.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s CANDIDATES SEATS BALLOTS ORDERS FORMAT SEED\n", argv[0]);
    return 2;
  }
  const uint32_t candidates = std::stoul(argv[1]), seats = std::stoul(argv[2]);
  const uint32_t ballots = std::stoul(argv[3]), orders = std::stoul(argv[4]);
  const int format = std::atoi(argv[5]);
  std::mt19937 random(std::stoul(argv[6]));

  // Each order: a party's list, lightly shuffled, truncated; ranks with ties.
  std::vector<std::vector<uint32_t>> pool(orders);
  std::vector<uint32_t> list(candidates);
  for (auto& ranks : pool) {
    const uint32_t party = random() % 3;
    for (uint32_t c = 0; c < candidates; ++c) list[c] = (c + party * candidates / 3) % candidates;
    for (uint32_t i = candidates - 1; i > 0; --i) {
      const uint32_t j = random() % 3 == 0 ? random() % (i + 1) : i - random() % 2;
      std::swap(list[i], list[j]);
    }
    const uint32_t ranked = 1 + random() % candidates;
    ranks.assign(candidates, 0xFFFFFFFFu);
    uint32_t rank = 0;
    for (uint32_t i = 0; i < ranked; ++i) {
      if (i == 0 || random() % 10 != 0) ++rank;  // one in ten ties with the one before
      ranks[list[i]] = rank;
    }
  }

  std::string out = "C " + std::to_string(candidates) + "\nN " + std::to_string(ballots) + "\nM " +
                    std::to_string(seats) + "\nF " + std::to_string(format) + "\nE generated\nB\n";
  for (uint32_t b = 0; b < ballots; ++b) {
    const std::vector<uint32_t>& ranks = pool[random() % orders];
    out += "1";
    if (format == 1) {
      for (uint32_t r : ranks) out += r == 0xFFFFFFFFu ? " -1" : " " + std::to_string(r);
    } else {
      // Candidates by rank; a tie is written by naming the group's first again.
      out += ' ';
      for (uint32_t rank = 1;; ++rank) {
        std::vector<uint32_t> group;
        for (uint32_t c = 0; c < candidates; ++c) {
          if (ranks[c] == rank) group.push_back(c);
        }
        if (group.empty()) break;
        for (uint32_t c : group) out += candidates <= 26 ? std::string(1, char('A' + c)) : std::to_string(c + 1) + " ";
        if (group.size() > 1) out += candidates <= 26 ? std::string(1, char('A' + group[0])) : std::to_string(group[0] + 1) + " ";
      }
    }
    out += '\n';
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
