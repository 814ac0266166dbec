// Seeded random small elections through both programs' steps, checking what a
// user relies on whatever the ballots: every strength within the support
// there is to share, a winning set that no other beats along the strongest
// paths of the report's own table, every candidate placed once, and a second
// run that writes the same reports. The steps run in this process, as each
// program's main runs them; a few elections also go through the built
// programs, whose console and report files must hold what the steps wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/strongest_paths.h"
#include "input/data_file.h"
#include "panelpick/pick_run.h"
#include "panelrank/ranking.h"
#include "program_runner.h"

namespace {

constexpr int timeLimitSeconds = 60;
constexpr uint32_t electionsPerBatch = 40, batchCount = 8;
constexpr uint32_t programRunsPerFormat = 3;  // elections that also go through the built programs

// The reports print six decimals, so a printed strength lies within 5e-7 of
// the one the program compared, and a difference of two printed path
// strengths within 1e-6 of the program's difference.
constexpr double printedRounding = 5e-7;
constexpr double printedBeatMargin = strengthTolerance + 2 * printedRounding;

// Raw mt19937 output: the standard distributions differ between libraries.
struct Random {
  std::mt19937 engine;
  explicit Random(uint32_t seed) : engine(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
  bool oneIn(uint32_t n) { return below(n) == 0; }
};

struct RandomElection {
  uint32_t candidates = 0, seats = 0, format = 0;
  std::vector<std::vector<uint32_t>> ballots;  // a rank per candidate; smaller preferred
  std::string text;
};

// Ranks the first few of a shuffled list, each tied with the one before now
// and then; the rest stay unranked.
std::vector<uint32_t> randomBallot(Random& random, uint32_t candidates) {
  std::vector<uint32_t> order(candidates);
  for (uint32_t i = 0; i < candidates; ++i) order[i] = i;
  for (uint32_t i = candidates - 1; i > 0; --i) std::swap(order[i], order[random.below(i + 1)]);
  const uint32_t ranked = random.oneIn(3) ? random.below(candidates + 1) : candidates;
  std::vector<uint32_t> ranks(candidates, unranked);
  uint32_t rank = 0;
  for (uint32_t i = 0; i < ranked; ++i) {
    if (i == 0 || !random.oneIn(3)) ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

char letter(uint32_t candidate) { return static_cast<char>('A' + candidate); }

// Format 2 names the tied candidates of a rank one after another and then
// the first of them again.
std::string format2Line(Random& random, const std::vector<uint32_t>& ranks) {
  std::string line;
  std::vector<std::pair<uint32_t, uint32_t>> byRank;
  for (uint32_t c = 0; c < ranks.size(); ++c) {
    if (ranks[c] != unranked) byRank.emplace_back(ranks[c], c);
  }
  std::sort(byRank.begin(), byRank.end());
  for (size_t i = 0; i < byRank.size();) {
    size_t end = i;
    while (end < byRank.size() && byRank[end].first == byRank[i].first) ++end;
    for (size_t k = i; k < end; ++k) {
      if (random.oneIn(3)) line += ' ';
      line += letter(byRank[k].second);
    }
    if (end - i > 1) line += letter(byRank[i].second);
    i = end;
  }
  return line;
}

std::string format1Line(Random& random, const std::vector<uint32_t>& ranks) {
  std::string line;
  for (const uint32_t rank : ranks) {
    line += random.oneIn(8) ? "\n" : " ";  // line breaks mean nothing in format 1
    line += rank == unranked ? "-1" : std::to_string(rank * 3);  // only the order of the numbers counts
  }
  return line;
}

RandomElection randomElection(uint32_t seed) {
  Random random(seed);
  RandomElection e;
  e.candidates = 2 + random.below(7);
  e.seats = 1 + random.below(std::min(4u, e.candidates - 1));
  e.format = 1 + random.below(2);
  const uint32_t ballotCount = random.oneIn(3) ? 1 + random.below(40) : 1 + random.below(8);
  // Drawn from a small pool, so that ballots repeat and the counts tie.
  std::vector<std::vector<uint32_t>> pool;
  const uint32_t poolSize = 1 + random.below(ballotCount);
  for (uint32_t i = 0; i < poolSize; ++i) pool.push_back(randomBallot(random, e.candidates));
  std::string ballots;
  for (uint32_t b = 0; b < ballotCount; ++b) {
    e.ballots.push_back(pool[random.below(poolSize)]);
    const std::string line = e.format == 1 ? format1Line(random, e.ballots.back()) : format2Line(random, e.ballots.back());
    ballots += std::to_string(1 + random.below(99)) + (e.format == 2 ? " " : "") + line + "\n";
  }
  e.text = "E random election " + std::to_string(seed) + "\nC " + std::to_string(e.candidates) + "\nN " +
           std::to_string(ballotCount) + "\nM " + std::to_string(e.seats) + "\nF " + std::to_string(e.format) +
           "\nB\n" + ballots;
  return e;
}

// Ballots less those that rank `distinguished` strictly above every other
// member: no other member can be supported by them.
double availableSupport(const RandomElection& e, const std::vector<uint32_t>& members, uint32_t distinguished) {
  uint32_t available = 0;
  for (const std::vector<uint32_t>& ranks : e.ballots) {
    bool aboveAll = true;
    for (const uint32_t m : members) {
      if (m != distinguished && !(ranks[distinguished] < ranks[m])) aboveAll = false;
    }
    available += !aboveAll;
  }
  return available;
}

// A printed strength: never negative, at most the available support shared
// among the `shares` other members.
void checkStrength(const std::string& printed, double available, uint32_t shares, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed[0], '-') << printed;
  EXPECT_LE(std::stod(printed), available / shares + printedRounding + 1e-12) << printed;
}

// Widest paths over a matrix of direct strengths (-1: no link).
void closeWidestPaths(std::vector<double>& path, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        if (i == k || j == k || i == j) continue;
        path[i * n + j] = std::max(path[i * n + j], std::min(path[i * n + k], path[k * n + j]));
      }
    }
  }
}

bool beatenBy(const std::vector<double>& path, size_t n, size_t x, size_t y) {
  return path[x * n + y] + printedBeatMargin < path[y * n + x];
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

std::vector<std::vector<uint32_t>> subsetsInOrder(uint32_t n, uint32_t size) {
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> set(size);
  for (uint32_t i = 0; i < size; ++i) set[i] = i;
  for (;;) {
    sets.push_back(set);
    int p = static_cast<int>(size) - 1;
    while (p >= 0 && set[p] == n - size + p) --p;
    if (p < 0) return sets;
    ++set[p];
    for (uint32_t q = p + 1; q < size; ++q) set[q] = set[q - 1] + 1;
  }
}

void checkPickReport(const RandomElection& e, const std::string& report) {
  const uint32_t m = e.seats;
  const std::vector<std::vector<uint32_t>> sets = subsetsInOrder(e.candidates, m + 1);
  const std::vector<std::vector<uint32_t>> winningSets = subsetsInOrder(e.candidates, m);
  std::map<std::vector<uint32_t>, size_t> winningIndex;
  for (size_t w = 0; w < winningSets.size(); ++w) winningIndex[winningSets[w]] = w;

  const std::vector<std::string> text = lines(report);
  ASSERT_GT(text.size(), sets.size());
  const size_t n = winningSets.size();
  std::vector<double> path(n * n, -1.0);
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::vector<std::string> fields = words(text[s]);
    ASSERT_EQ(fields.size(), 1 + 2 * (m + 1)) << text[s];
    std::vector<uint32_t> members;
    for (uint32_t k = 0; k <= m; ++k) members.push_back(static_cast<uint32_t>(fields[1 + k][0] - 'A'));
    ASSERT_EQ(members, sets[s]) << text[s];
    for (uint32_t l = 0; l <= m; ++l) {
      const std::string& printed = fields[2 + m + l];
      checkStrength(printed, availableSupport(e, members, members[l]), m, text[s]);
      std::vector<uint32_t> lacking = members;
      lacking.erase(lacking.begin() + l);
      for (uint32_t k = 0; k <= m; ++k) {
        if (k == l) continue;
        std::vector<uint32_t> other = members;
        other.erase(other.begin() + k);
        path[winningIndex[lacking] * n + winningIndex[other]] = std::stod(printed);
      }
    }
  }
  closeWidestPaths(path, n);
  std::vector<size_t> unbeaten;
  for (size_t x = 0; x < n; ++x) {
    bool beaten = false;
    for (size_t y = 0; y < n; ++y) beaten = beaten || beatenBy(path, n, x, y);
    if (!beaten) unbeaten.push_back(x);
  }

  // An empty line, then a "winning set: i" line and a line of members for each set.
  ASSERT_EQ(text[sets.size()], "");
  std::vector<size_t> reported;
  size_t line = sets.size() + 1;
  const std::regex winningLine(R"(winning set: (\d+))");
  std::smatch match;
  while (line + 1 < text.size() && std::regex_match(text[line], match, winningLine)) {
    const size_t index = std::stoul(match[1]);
    std::vector<uint32_t> members;
    for (const std::string& label : words(text[line + 1])) members.push_back(static_cast<uint32_t>(label[0] - 'A'));
    ASSERT_LT(index, n);
    EXPECT_EQ(members, winningSets[index]) << text[line + 1];
    reported.push_back(index);
    line += 2;
  }
  ASSERT_FALSE(reported.empty()) << report;
  for (const size_t w : reported) {
    EXPECT_TRUE(std::binary_search(unbeaten.begin(), unbeaten.end(), w)) << "winning set " << w << " is beaten";
  }
  if (unbeaten.size() == 1) {
    EXPECT_EQ(reported, unbeaten);
  }
}

void checkRankReport(const RandomElection& e, const std::string& report) {
  const uint32_t c = e.candidates;
  const std::vector<std::string> text = lines(report);
  std::vector<uint32_t> placed;
  size_t line = 0;
  for (uint32_t place = 1; place <= c; ++place) {
    std::vector<uint32_t> unplaced;
    for (uint32_t x = 0; x < c; ++x) {
      if (std::find(placed.begin(), placed.end(), x) == placed.end()) unplaced.push_back(x);
    }
    const size_t u = unplaced.size();
    std::vector<double> path(u * u, -1.0);
    // Every place but the last has a row for each unplaced candidate: its
    // strength, with the placed candidates, against each other one.
    for (size_t r = 0; place < c && r < u; ++r, ++line) {
      ASSERT_LT(line, text.size());
      const std::vector<std::string> fields = words(text[line]);
      ASSERT_EQ(fields.size(), 1 + u) << text[line];
      ASSERT_EQ(fields[0], std::string(1, letter(unplaced[r]))) << text[line];
      for (size_t k = 0; k < u; ++k) {
        if (k == r) {
          EXPECT_EQ(fields[1 + k], "0.000000");
          continue;
        }
        std::vector<uint32_t> members = placed;
        members.push_back(unplaced[r]);
        members.push_back(unplaced[k]);
        checkStrength(fields[1 + k], availableSupport(e, members, unplaced[k]), place, text[line]);
        path[r * u + k] = std::stod(fields[1 + k]);
      }
    }
    ASSERT_LT(line, text.size());
    char label = 0;
    unsigned number = 0;
    ASSERT_EQ(std::sscanf(text[line].c_str(), "The %u. place goes to candidate %c.", &number, &label), 2) << text[line];
    EXPECT_EQ(number, place);
    const auto chosen = std::find(unplaced.begin(), unplaced.end(), static_cast<uint32_t>(label - 'A'));
    ASSERT_NE(chosen, unplaced.end()) << text[line] << ": no unplaced candidate";
    closeWidestPaths(path, u);
    const size_t x = static_cast<size_t>(chosen - unplaced.begin());
    for (size_t y = 0; y < u && place < c; ++y) {
      EXPECT_FALSE(beatenBy(path, u, x, y)) << text[line] << ", but " << letter(unplaced[y]) << " beats it";
    }
    placed.push_back(*chosen);
    line += place < c ? 2 : 1;  // an empty line after every place but the last
  }
  EXPECT_EQ(line, text.size());
  std::vector<uint32_t> sorted = placed, everyone(c);
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t x = 0; x < c; ++x) everyone[x] = x;
  EXPECT_EQ(sorted, everyone) << "the places are no permutation of the candidates";
}

// What both programs' steps write, run as their mains run them but for the
// prompt and panelpick's run-time line, and on two threads instead of one per
// processor: the reports are the same on any number, and for elections this
// small starting the threads costs more than counting.
constexpr unsigned stepThreads = 2;

struct Reports {
  std::string pickConsole, pickReport, rankReport;
};

Reports runSteps(const RandomElection& e, const std::filesystem::path& folder) {
  const Election election = electionFromText(e.text);
  Reports reports;
  checkPickSizes(election);
  ReportFile pick{(folder / "output.txt").string()};
  PickRun run;
  evaluateCandidateSets(run, election, pick, stepThreads);
  enumerateWinningSets(run);
  const PickOutcome outcome = determineWinner(run, election, pick, stepThreads);
  closeReport(pick);
  reports.pickConsole = resultBlock(run, outcome.winners);
  reports.pickReport = readFile(pick.path);

  Election ranked = election;
  checkRankSizes(ranked);
  ReportFile rank{(folder / "output1.txt").string()};
  rankCandidates(ranked, rank, stepThreads);
  closeReport(rank);
  reports.rankReport = readFile(rank.path);
  return reports;
}

class RandomRuns : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomRuns, ReportsKeepTheirBoundsWinnersAndPlaces) {
  for (uint32_t i = 0; i < electionsPerBatch; ++i) {
    const uint32_t seed = GetParam() * electionsPerBatch + i;
    const RandomElection e = randomElection(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ":\n" << e.text);
    TempDir dir;
    const Reports first = runSteps(e, dir.path);
    checkPickReport(e, first.pickReport);
    checkRankReport(e, first.rankReport);
    const Reports second = runSteps(e, dir.path);
    EXPECT_EQ(second.pickReport, first.pickReport);
    EXPECT_EQ(second.pickConsole, first.pickConsole);
    EXPECT_EQ(second.rankReport, first.rankReport);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRuns, testing::Range(0u, batchCount));

// The built programs, started as a user starts them, on the first few
// elections of each ballot format: the prompt, the result and the run-time line on panelpick's
// console, only the prompt on panelrank's, and reports that hold what the
// steps write, with panelpick's run-time line after an empty one.
TEST(RandomRuns, TheBuiltProgramsWriteWhatTheirStepsWrite) {
  static const std::regex runtimeLine(R"(runtime=\d+ seconds \(\d+ processor timer ticks\)\n)");
  uint32_t runsOfFormat[3] = {0, 0, 0};
  for (uint32_t seed = 0; runsOfFormat[1] + runsOfFormat[2] < 2 * programRunsPerFormat; ++seed) {
    const RandomElection e = randomElection(seed);
    if (runsOfFormat[e.format] == programRunsPerFormat) continue;
    ++runsOfFormat[e.format];
    SCOPED_TRACE(testing::Message() << "seed " << seed << ":\n" << e.text);
    TempDir steps, programs;
    const Reports expected = runSteps(e, steps.path);
    writeFile(programs.path / "votes.txt", e.text);

    const ProgramRun pick = runProgram(PANELPICK_PATH, programs.path, "votes.txt\n", timeLimitSeconds);
    EXPECT_EQ(pick.exitCode, 0) << pick.errors;
    EXPECT_TRUE(onlyWarnings(pick.errors, "panelpick")) << pick.errors;
    const std::string head = prompt + expected.pickConsole;
    ASSERT_EQ(pick.console.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(pick.console.substr(head.size()), runtimeLine)) << pick.console;
    const std::string report = readFile(programs.path / "output.txt");
    ASSERT_EQ(report.substr(0, expected.pickReport.size() + 1), expected.pickReport + "\n");
    EXPECT_TRUE(std::regex_match(report.substr(expected.pickReport.size() + 1), runtimeLine)) << report;

    const ProgramRun rank = runProgram(PANELRANK_PATH, programs.path, "votes.txt\n", timeLimitSeconds);
    EXPECT_EQ(rank.exitCode, 0) << rank.errors;
    EXPECT_TRUE(onlyWarnings(rank.errors, "panelrank")) << rank.errors;
    EXPECT_EQ(rank.console, prompt);
    EXPECT_EQ(readFile(programs.path / "output1.txt"), expected.rankReport);
  }
}

}  // namespace
