// Converting ballot files beside reading the same ballots as a data file:
// a spreadsheet of 1,000,000 rows (one per voter, a column per candidate,
// 10 candidates) read and written as its data file, against the data file
// read and merged on one thread and on all; and a cast-vote-record report read by the SAX reader,
// against a full parse of the same bytes by simdjson.
#include <benchmark/benchmark.h>

#include <random>
#include <simdjson.h>
#include <string>

#include "input/data_file.h"
#include "sources/ballot_file.h"
#include "sources/cvr_reader.h"
#include "sources/sheet_reader.h"

namespace {

// Candidate names and the report's selection ids both run over this one count; names take a single
// letter from 'A', so it must stay at 26 or below.
constexpr uint32_t candidates = 10, rows = 1000000, records = 50000;

// The sheet and the data file hold the same ballots in two formats; the report's records are drawn
// separately, so its ballots differ from theirs.
struct Ballots {
  std::string sheet, dataFile, report;
};

// The static is built once, on first use. The benchmark library may call a benchmark function
// several times while settling its iteration count, and every caller fetches its text before its
// timed loop, so generation is never timed. The fixed seed gives every run the same bytes.
const Ballots& ballots() {
  static const Ballots generated = [] {
    Ballots b;
    std::mt19937 random(2026);
    for (uint32_t c = 0; c < candidates; ++c) b.sheet += (c ? "," : "") + std::string("Candidate ") + char('A' + c);
    b.sheet += "\n";
    std::string cells;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t ranked = 1 + random() % candidates;
      std::vector<uint32_t> order(candidates);
      for (uint32_t c = 0; c < candidates; ++c) order[c] = c;
      // Shuffles from the end down, swapping each place with a random one at or below it; the
      // first `ranked` entries then become the voter's ranking.
      for (uint32_t i = candidates - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
      // Rank 0 means unranked and becomes an empty cell. With two ranked and an order starting 3,
      // 0, the row reads 2,,,1,,,,,, because column 0 has rank 2 and column 3 rank 1.
      std::vector<uint32_t> rank(candidates, 0);
      for (uint32_t k = 0; k < ranked; ++k) rank[order[k]] = k + 1;
      cells.clear();
      for (uint32_t c = 0; c < candidates; ++c) {
        if (c) cells += ',';
        if (rank[c]) cells += std::to_string(rank[c]);
      }
      b.sheet += cells + "\n";
    }
    CharStream stream(b.sheet);
    SourceOptions options;
    options.seatCount = 3;
    SourceElection source = readSheet(stream, "bench.csv", SheetOptions());
    // Made from the sheet by the same reader and writer that ConvertSpreadsheet times, so both
    // benchmarks cover the same ballots.
    b.dataFile = dataFileBytes(source, completeForDataFile(source, options, "bench.csv", "bench.csv"));

    // Declares one contest, k, with selections s0 to s9; the records below refer to these ids.
    b.report = "{\"@type\": \"CVR.CastVoteRecordReport\", \"Election\": [{\"Contest\": [{\"@id\": \"k\", "
               "\"NumberElected\": 3, \"ContestSelection\": [";
    for (uint32_t c = 0; c < candidates; ++c) {
      b.report += std::string(c ? ", " : "") + "{\"@id\": \"s" + std::to_string(c) + "\"}";
    }
    b.report += "]}]}], \"CVR\": [\n";
    for (uint32_t r = 0; r < records; ++r) {
      // The record's current snapshot id and its only snapshot's id must be the same string, here
      // r plus the record number.
      b.report += std::string(r ? ",\n" : "") + "{\"@type\": \"CVR.CVR\", \"CurrentSnapshotId\": \"r" +
                  std::to_string(r) + "\", \"CVRSnapshot\": [{\"@id\": \"r" + std::to_string(r) +
                  "\", \"@type\": \"CVR.CVRSnapshot\", \"CVRContest\": [{\"@type\": \"CVR.CVRContest\", "
                  "\"ContestId\": \"k\", \"CVRContestSelection\": [";
      // One to four selections, each drawn independently, so a record can name the same candidate
      // at two ranks.
      const uint32_t ranked = 1 + random() % 4;
      for (uint32_t k = 0; k < ranked; ++k) {
        b.report += std::string(k ? ", " : "") +
                    "{\"@type\": \"CVR.CVRContestSelection\", \"ContestSelectionId\": \"s" +
                    std::to_string(random() % candidates) +
                    "\", \"SelectionPosition\": [{\"@type\": \"CVR.SelectionPosition\", \"HasIndication\": \"yes\", "
                    "\"IsAllocable\": \"yes\", \"NumberVotes\": 1, \"Rank\": " + std::to_string(k + 1) + "}]}";
      }
      b.report += "]}]}]}";
    }
    b.report += "]}\n";
    return b;
  }();
  return generated;
}

void ConvertSpreadsheet(benchmark::State& state) {
  const std::string& sheet = ballots().sheet;
  for (auto _ : state) {
    CharStream stream(sheet);
    SourceElection source = readSheet(stream, "bench.csv", SheetOptions());
    // The 3 repeats the seat count used when the data file was generated.
    benchmark::DoNotOptimize(dataFileBytes(source, 3));
  }
  // Throughput counts the sheet's bytes read, not the data file's bytes written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sheet.size()));
}

// Parses from memory, so no disk access enters the time.
void ReadDataFile(benchmark::State& state) {
  const std::string& text = ballots().dataFile;
  ReaderLimits limits;
  limits.threads = static_cast<unsigned>(state.range(0));  // 0: every processor
  for (auto _ : state) benchmark::DoNotOptimize(electionFromText(text, limits));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ReadCastVoteRecords(benchmark::State& state) {
  const std::string& report = ballots().report;
  for (auto _ : state) {
    CharStream stream(report);
    benchmark::DoNotOptimize(readCvr(stream, "bench.json", ""));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}

void ParseWithSimdjson(benchmark::State& state) {
  // simdjson needs spare bytes past the end of its input; this padded copy is made before the
  // loop, so copying is not timed.
  const simdjson::padded_string report(ballots().report);
  // One parser serves all iterations and reuses its buffers; a parsed document is valid only until
  // the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    const simdjson::dom::element root = parser.parse(report);
    benchmark::DoNotOptimize(root["CVR"].get_array().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}

}  // namespace

BENCHMARK(ConvertSpreadsheet)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadDataFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCastVoteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseWithSimdjson)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
