// Read-and-merge throughput on a generated election of 1,000,000 ballots over
// 20 candidates drawn from 100,000 distinct orders, in both ballot formats,
// beside the speed of counting the same file's lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input/ballot_types.h"
#include "input/data_file.h"

namespace {

constexpr uint32_t candidates = 20, ballots = 1000000, orders = 100000;

std::string generate(int format) {
  std::mt19937 random(2026);
  std::vector<std::vector<uint32_t>> pool(orders);
  for (auto& order : pool) {
    std::vector<uint32_t> all(candidates);
    for (uint32_t c = 0; c < candidates; ++c) all[c] = c;
    for (uint32_t i = candidates - 1; i > 0; --i) std::swap(all[i], all[random() % (i + 1)]);
    order.assign(all.begin(), all.begin() + 3 + random() % (candidates - 2));
  }
  std::string text = "C 20\nN 1000000\nM 4\nF " + std::to_string(format) + "\nE generated\nB\n";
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
    text += '\n';
  }
  return text;
}

const std::filesystem::path& electionFile(int format) {
  static std::filesystem::path paths[3];
  if (paths[format].empty()) {
    paths[format] = std::filesystem::temp_directory_path() / ("panel-bench-format" + std::to_string(format) + ".txt");
    std::FILE* f = std::fopen(paths[format].c_str(), "w");
    const std::string text = generate(format);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return paths[format];
}

// Reading merges each ballot into its type as it goes.
void readAndMerge(benchmark::State& state) {
  const auto& path = electionFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Election e;
    readElectionFile(path, e);
    state.counters["types"] = e.ballotTypeCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::filesystem::file_size(path));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ballots);
}

// The yardstick: counting the same file's lines.
void countLines(benchmark::State& state) {
  const auto& path = electionFile(static_cast<int>(state.range(0)));
  const std::string command = "wc -l < '" + path.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::filesystem::file_size(path));
}

BENCHMARK(readAndMerge)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(countLines)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
