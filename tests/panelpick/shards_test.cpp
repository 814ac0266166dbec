// Counts cut into shards, each run as its own process, and merged: the same
// report, summary and JSON result as one process, and bad shards refused
// with one line before the report is touched.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "program_runner.h"
#include "results/sha256.h"

namespace {

namespace fs = std::filesystem;

// Quoted once here because run() pastes it into a command line, where a space in the build path
// would otherwise split it.
const std::string pick = shellQuoted(PANELPICK_PATH);

// The commands run inside a temporary folder, so a path relative to the source tree would not
// resolve there; SOURCE_DIR is put in front.
std::string source(const std::string& relative) { return std::string(SOURCE_DIR) + "/" + relative; }

struct Outputs {
  std::string report, json, console;
};

// What differs from run to run: the run-time line, the JSON's seconds and
// the digest of the whole report (its run-time line in it), the summary's
// time line.
Outputs outputsOf(const fs::path& dir, const ProgramRun& run) {
  // Reads the fixed names that the options in `outputs` write, so it has to be called before
  // another count or merge in the same folder overwrites them.
  Outputs outputs;
  outputs.report = withoutRuntime(readFile(dir / "report.txt"));
  // The second alternative swallows the digest of the whole report together with the key after it,
  // but leaves that key's value. The digest taken before the run-time line is therefore still
  // compared between runs.
  outputs.json = std::regex_replace(readFile(dir / "result.json"),
                                    std::regex(R"("runtimeSeconds":[^,]*|"sha256":"[0-9a-f]*","sha256BeforeRuntime")"), "");
  outputs.console = std::regex_replace(run.console, std::regex(R"(counted in .*\n)"), "");
  return outputs;
}

// Standard input is empty, so the data file has to come from the arguments. They reach the command
// line as they are; callers quote any path that may hold special characters.
ProgramRun run(const fs::path& dir, const std::string& arguments) { return runCommand(pick + " " + arguments, dir, ""); }

// Ends in a space because callers append the next argument directly.
const char* const outputs = "--report report.txt --json result.json ";

Outputs countOnce(const fs::path& dir, const std::string& data) {
  const ProgramRun once = run(dir, outputs + shellQuoted(data));
  // EXPECT rather than ASSERT: an ASSERT returns without a value, which a function returning
  // Outputs cannot do. A failed count is recorded and the caller goes on.
  EXPECT_EQ(once.exitCode, 0) << once.errors;
  return outputsOf(dir, once);
}

// Shard k of n into s<k>-of-<n>, on 1, 2 or 3 processors by turns.
std::string shard(const fs::path& dir, const std::string& data, uint32_t k, uint32_t n) {
  const std::string name = "s" + std::to_string(k) + "-of-" + std::to_string(n);
  // Shard 1 runs on 2 threads, shard 2 on 3 and shard 3 on 1, so a merge of three or more shards
  // mixes files made with different thread counts. A result that depended on the thread count
  // would show up as a difference from the single process.
  const ProgramRun one = run(dir, "-q --threads " + std::to_string(k % 3 + 1) + " --shard " + std::to_string(k) +
                                      "/" + std::to_string(n) + " --out " + name + " " + shellQuoted(data));
  EXPECT_EQ(one.exitCode, 0) << one.errors;
  EXPECT_EQ(one.console, "");
  return name;
}

// Passes the shards in the order given, which lets tests shuffle, repeat or omit them. The report
// and JSON go to the same two names countOnce() uses and replace what it left there.
ProgramRun merge(const fs::path& dir, const std::vector<std::string>& shards, const std::string& data) {
  std::string arguments = "--merge ";
  for (const std::string& s : shards) arguments += shellQuoted(s) + " ";
  return run(dir, outputs + arguments + shellQuoted(data));
}

TEST(Shards, MergedGiveTheBytesOfOneProcess) {
  // jmt-2002-trustees has refined runs whose budget a shard guesses wrong,
  // which the merge does again; the golden ties go through the tie-break.
  const char* elections[] = {
      "examples/two_parties.txt",
      "tests/data/elections/jmt-2002-trustees.txt",
      "tests/data/elections/glasgow-2007-calton.txt",
      "tests/golden/panelpick/tie_broken_by_vote_totals/data.txt",
      "tests/golden/panelpick/tie_left_open/data.txt",
  };
  for (const char* election : elections) {
    TempDir dir;
    const std::string data = source(election);
    // Held in memory, because every merge below writes over report.txt and result.json in this
    // folder.
    const Outputs expected = countOnce(dir.path, data);
    for (uint32_t n : {1u, 2u, 7u, 16u}) {
      SCOPED_TRACE(testing::Message() << election << ", " << n << " shards");
      std::vector<std::string> shards;
      for (uint32_t k = 1; k <= n; ++k) shards.push_back(shard(dir.path, data, k, n));
      // The merge puts them in order whatever order they come in.
      if (n % 2 == 0) std::reverse(shards.begin(), shards.end());
      const ProgramRun merged = merge(dir.path, shards, data);
      ASSERT_EQ(merged.exitCode, 0) << merged.errors;
      // A merge may warn on standard error and still succeed, so this stream is checked for its
      // form and not compared with the single run.
      EXPECT_TRUE(onlyWarnings(merged.errors, "panelpick")) << merged.errors;
      const Outputs actual = outputsOf(dir.path, merged);
      EXPECT_EQ(actual.report, expected.report);
      EXPECT_EQ(actual.json, expected.json);
      EXPECT_EQ(actual.console, expected.console);
    }
    // Shards of different cuts that hold every set once merge too: a failed
    // shard 2 of 2 redone as shards 3 and 4 of 4.
    SCOPED_TRACE(election);
    // s1-of-2 is still in the folder from the pass with n = 2. With 45 sets it holds 1 to 22,
    // shard 3 of 4 holds 23 to 33 and shard 4 of 4 holds 34 to 45, so the two cuts meet without a
    // gap or an overlap.
    const ProgramRun mixed = merge(dir.path, {"s1-of-2", shard(dir.path, data, 3, 4), shard(dir.path, data, 4, 4)}, data);
    ASSERT_EQ(mixed.exitCode, 0) << mixed.errors;
    EXPECT_EQ(outputsOf(dir.path, mixed).report, expected.report);
  }
}

TEST(Shards, AShardFileIsNamedForItsDataAndReplacedWhole) {
  TempDir dir;
  fs::copy_file(source("tests/data/elections/jmt-2002-trustees.txt"), dir.path / "votes.txt");
  // 65536 bytes, far more than a shard of this election needs (shard 2 of 4 takes 1630). Writing
  // over the old file without cutting it short would leave a tail of x, which the comparison below
  // would catch.
  writeFile(dir.path / "votes.shard-03-of-16", std::string(1 << 16, 'x'));
  const ProgramRun third = run(dir.path, "--shard 3/16 votes.txt");
  ASSERT_EQ(third.exitCode, 0) << third.errors;
  // Rounding 45 * 2 / 16 and 45 * 3 / 16 down gives 5 and 8, hence sets 6 to 8. Each set has 8
  // candidates, one more than the 7 seats, and 3 * 8 makes the 24 runs. rfind with position 0
  // tests the start of the text.
  EXPECT_EQ(third.console.rfind("shard 3 of 16: sets 6 to 8 of 45, 24 engine runs, in votes.shard-03-of-16\n", 0),
            0u)
      << third.console;
  // The same shard written under another name, with -q and one thread, must have the same bytes.
  // This call also creates the s3-of-16 expected in the listing below.
  EXPECT_EQ(readFile(dir.path / "votes.shard-03-of-16"), readFile(dir.path / shard(dir.path, "votes.txt", 3, 16)));
  // Nothing but the shard is left in the folder: no temporary file, no report.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s3-of-16", "votes.shard-03-of-16", "votes.txt"}));
}

struct RefusedShard {
  const char* what;
  const char* arguments;
  // 1 where the election itself cannot be counted, 2 where the arguments name one file in two
  // roles.
  int exitCode;
  const char* error;  // a part of the one line
};

TEST(Shards, RefusedBeforeAnythingIsWritten) {
  const RefusedShard cases[] = {
      {"a shard of an election that cannot be counted", "--shard 1/2 --out s bad.txt", 1,
       "cannot elect 3 seats from 3 candidates"},
      {"a shard over its data file", "--shard 1/2 --out votes.txt votes.txt", 2,
       "the shard file votes.txt is the data file"},
      {"a report over a shard", "--merge s --report s votes.txt", 2,
       "the report file s is the shard file s: give --report another path"},
  };
  for (const RefusedShard& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(source("examples/two_parties.txt"), dir.path / "votes.txt");
    writeFile(dir.path / "bad.txt", "C 3 N 1 M 3 F 2\nB\n1 ABC\n");
    // Serves as the output of the first case and as both shard and report of the last. It is no
    // valid shard, yet the last case expects the complaint about the clash of names, so that check
    // has to come before the contents are judged.
    writeFile(dir.path / "s", "earlier shard\n");
    // The second case aims its output at the data file, so the original bytes are kept for
    // comparison.
    const std::string before = readFile(dir.path / "votes.txt");
    const ProgramRun refused = run(dir.path, c.arguments);
    EXPECT_EQ(refused.exitCode, c.exitCode);
    EXPECT_TRUE(isOneLine(refused.errors)) << refused.errors;
    EXPECT_NE(refused.errors.find(c.error), std::string::npos) << refused.errors;
    EXPECT_EQ(readFile(dir.path / "s"), "earlier shard\n");
    EXPECT_EQ(readFile(dir.path / "votes.txt"), before);
  }
}

// A shard file with its version line changed and its checksum made anew: as
// another build of the program would write it.
void rewriteVersion(const fs::path& path, const std::string& version) {
  std::string bytes = readFile(path);
  // 8 is the length of "version "; the range runs from there up to the end of that line, so the
  // new version may differ in length.
  const size_t from = bytes.find("version ") + 8, to = bytes.find('\n', from);
  bytes.replace(from, to - from, version);
  // The checksum line is 9 characters of "checksum ", 64 hex digits and a newline, 74 in all. It
  // has to go before hashing, since the digest covers the bytes in front of it.
  bytes.resize(bytes.size() - 74);
  Sha256 digest;
  digest.add(bytes);
  writeFile(path, bytes + "checksum " + digest.hex() + "\n");
}

struct BadShards {
  const char* what;
  std::vector<std::string> shards;
  // Damages the copied files before the merge; null where the choice of shards is already the
  // fault.
  std::function<void(const fs::path&)> spoil;
  const char* error;  // the line's start, less "panelpick: "
};

TEST(Shards, BadShardsAreNamedAndLeaveTheReportAlone) {
  // 10 candidates, 7 seats: 45 candidate sets; shard 2 of 4 holds 12 to 22.
  const std::string data = source("tests/data/elections/jmt-2002-trustees.txt");
  auto flipBit = [](const fs::path& path) {
    std::string bytes = readFile(path);
    // 200 bytes from the end lies ahead of the 74-byte checksum line, so the contents change and
    // the stored checksum does not. The length stays the same, which keeps this case apart from
    // the truncated one.
    bytes[bytes.size() - 200] ^= 0x10;
    writeFile(path, bytes);
  };
  // The four quarters hold sets 1 to 11, 12 to 22, 23 to 33 and 34 to 45; the first half holds 1
  // to 22. The set numbers in the expected messages follow from these ranges.
  const BadShards cases[] = {
      {"truncated", {"s1-of-4", "s2-of-4", "s3-of-4", "s4-of-4"},
       [](const fs::path& dir) { fs::resize_file(dir / "s2-of-4", fs::file_size(dir / "s2-of-4") - 10); },
       "the shard file s2-of-4 is truncated: it holds 1620 bytes where its header gives 1630"},
      {"bit-flipped", {"s1-of-4", "s2-of-4", "s3-of-4", "s4-of-4"},
       [&](const fs::path& dir) { flipBit(dir / "s3-of-4"); },
       "the shard file s3-of-4 is damaged: its checksum does not match its contents"},
      {"from another data file", {"s1-of-4", "other", "s3-of-4", "s4-of-4"}, nullptr,
       "the shard file other is from another data file"},
      {"from another build", {"s1-of-4", "s2-of-4", "s3-of-4", "s4-of-4"},
       [](const fs::path& dir) { rewriteVersion(dir / "s4-of-4", "0.9.0"); },
       "the shard file s4-of-4 was computed by panelpick 0.9.0, this is " PANEL_VERSION
       ": compute the shards and merge them with one build"},
      {"the same shard twice", {"s1-of-4", "s2-of-4", "s3-of-4", "copy", "s4-of-4"},
       [](const fs::path& dir) { fs::copy_file(dir / "s3-of-4", dir / "copy"); },
       "the shard files s3-of-4 and copy are both shard 3 of 4"},
      {"overlapping cuts", {"s1-of-2", "s2-of-4", "s3-of-4", "s4-of-4"}, nullptr,
       "the shard files s1-of-2 and s2-of-4 overlap: both hold sets 12 to 22"},
      {"missing", {"s1-of-4", "s2-of-4", "s4-of-4"}, nullptr,
       "sets 23 to 33 of 45 are in none of the shards given: shard 3 of 4 is missing"},
      {"missing at the end", {"s1-of-4", "s2-of-4"}, nullptr,
       "sets 23 to 45 of 45 are in none of the shards given: shards 3 to 4 of 4 are missing"},
      {"not a shard", {"s1-of-4", "s2-of-4", "s3-of-4", "s4-of-4", "votes.txt"}, nullptr,
       "votes.txt is not a panelpick shard file"},
      {"empty", {"s1-of-4", "s2-of-4", "s3-of-4", "s4-of-4", "empty"},
       [](const fs::path& dir) { writeFile(dir / "empty", ""); }, "the shard file empty is empty"},
      {"absent", {"s1-of-4", "absent"}, nullptr,
       "cannot read the shard file absent: No such file or directory"},
  };
  // The shards are computed once and copied for each case, so one case's damage cannot reach the
  // next.
  TempDir made;
  for (uint32_t k = 1; k <= 4; ++k) shard(made.path, data, k, 4);
  for (uint32_t k = 1; k <= 2; ++k) shard(made.path, data, k, 2);
  // Also shard 2 of 4, so it fits the gap in the cut and differs from the proper one by its
  // election.
  ASSERT_EQ(run(made.path, "-q --shard 2/4 --out other " + shellQuoted(source("tests/golden/panelpick/tie_left_open/data.txt"))).exitCode, 0);
  for (const BadShards& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& entry : fs::directory_iterator(made.path)) fs::copy_file(entry.path(), dir.path / entry.path().filename());
    // The shards were made from the full path and are merged against this copy. Cases such as
    // "missing" reach their own message only if the changed path does not make the data count as
    // another file.
    fs::copy_file(data, dir.path / "votes.txt");
    // Calling an empty std::function throws, hence the test.
    if (c.spoil) c.spoil(dir.path);
    writeFile(dir.path / "report.txt", "earlier report\n");
    writeFile(dir.path / "result.json", "{}\n");
    const ProgramRun refused = merge(dir.path, c.shards, "votes.txt");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(isOneLine(refused.errors)) << refused.errors;
    // Compares from the start of the line, so the text after the expected part is left open.
    EXPECT_EQ(refused.errors.rfind(std::string("panelpick: ") + c.error, 0), 0u) << refused.errors;
    // This merge runs without -q, so the empty console shows that no summary was printed before
    // the refusal.
    EXPECT_EQ(refused.console, "");
    EXPECT_EQ(readFile(dir.path / "report.txt"), "earlier report\n");
    EXPECT_EQ(readFile(dir.path / "result.json"), "{}\n");
  }
}

}  // namespace
