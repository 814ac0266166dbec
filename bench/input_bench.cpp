// Read-and-merge throughput beside the speed of counting the same file's
// lines: on a generated election of 1,000,000 ballots over 20 candidates
// drawn from 100,000 distinct orders, in both ballot formats; on 600,000 such
// format-1 ballots (30 MB) one a line and all on one line, which must read
// about as fast; and on every data file named after the benchmark flags:
//   input_bench [--benchmark_...] [DATA_FILE...]
// (bench/generate_election writes such files; 1M and 10M ballots from one
// pool of orders give the cost of a ballot at a fixed pool.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/processors.h"
#include "input/ballot_types.h"
#include "input/data_file.h"

namespace {

constexpr uint32_t candidates = 20, orders = 100000;

std::string generate(int format, uint32_t ballots = 1000000, bool oneLine = false) {
  std::mt19937 random(2026);
  std::vector<std::vector<uint32_t>> pool(orders);
  for (auto& order : pool) {
    std::vector<uint32_t> all(candidates);
    for (uint32_t c = 0; c < candidates; ++c) all[c] = c;
    for (uint32_t i = candidates - 1; i > 0; --i) std::swap(all[i], all[random() % (i + 1)]);
    order.assign(all.begin(), all.begin() + 3 + random() % (candidates - 2));
  }
  std::string text = "C 20\nN " + std::to_string(ballots) + "\nM 4\nF " + std::to_string(format) + "\nE generated\nB\n";
  for (uint32_t b = 0; b < ballots; ++b) {
    const auto& order = pool[random() % orders];
    text += "1";
    if (format == 2) {
      text += ' ';
      for (uint32_t c : order) text += static_cast<char>('A' + c);
    } else {
      std::vector<int> rank(candidates, -1);
      for (uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i + 1);
      for (int r : rank) text += ' ' + std::to_string(r);
    }
    text += oneLine ? ' ' : '\n';
  }
  return text;
}

// Files 1 and 2 in their format, 3 and 4 the format-1 layouts.
std::string electionFile(int file) {
  static std::filesystem::path paths[5];
  if (paths[file].empty()) {
    paths[file] = std::filesystem::temp_directory_path() / ("panel-bench-file" + std::to_string(file) + ".txt");
    std::FILE* f = std::fopen(paths[file].c_str(), "w");
    const std::string text = file <= 2 ? generate(file) : generate(1, 600000, file == 4);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return paths[file].string();
}

// Reading merges each ballot into its type as it goes, on one thread or on
// as many as the process may use (a large file's section in chunks).
void readAndMerge(benchmark::State& state, const std::string& path) {
  ReaderLimits limits;
  limits.threads = static_cast<unsigned>(state.range(0));
  uint32_t ballotCount = 0;
  for (auto _ : state) {
    Election e;
    readElectionFile(path, e, limits);
    state.counters["types"] = e.ballotTypeCount;
    ballotCount = e.ballotCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::filesystem::file_size(path));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ballotCount);
  state.counters["per_ballot"] = benchmark::Counter(
      ballotCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The yardstick: counting the same file's lines.
void countLines(benchmark::State& state, const std::string& path) {
  const std::string command = "wc -l < '" + path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::filesystem::file_size(path));
}

void registerFile(const std::string& name, const std::function<std::string()>& path) {
  benchmark::RegisterBenchmark(("readAndMerge/" + name).c_str(), [path](benchmark::State& s) { readAndMerge(s, path()); })
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(availableProcessors())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("countLines/" + name).c_str(), [path](benchmark::State& s) { countLines(s, path()); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      const std::string path = argv[i];
      registerFile(std::filesystem::path(path).filename().string(), [path] { return path; });
    }
  } else {
    registerFile("format1", [] { return electionFile(1); });
    registerFile("format2", [] { return electionFile(2); });
    registerFile("format1-one-a-line", [] { return electionFile(3); });
    registerFile("format1-one-line", [] { return electionFile(4); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
