// Every seed of the fuzz corpus and every regression fixture through every
// fuzz target's checks, so the suite (and its sanitized build) runs them
// without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EverySeedAndFixturePassesEveryTargetsChecks) {
  std::vector<fs::path> seeds;
  for (const char* folder : {"tests/fuzz/corpus/data_file_fuzz", "tests/fuzz/corpus/election_fuzz",
                             "tests/fuzz/corpus/convert_fuzz", "tests/fuzz/corpus/records_fuzz", "tests/regressions"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / folder)) {
      seeds.push_back(entry.path());
    }
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.string());
    const std::string bytes = readFile(seed);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    try {
      fuzzDataFile(data, bytes.size());
      fuzzElection(data, bytes.size());
      fuzzConversion(data, bytes.size());
      fuzzRecords(data, bytes.size());
    } catch (const FuzzCheckFailure& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
