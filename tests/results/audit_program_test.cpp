// The audit report, the picture's graph and the digests of the files a run
// writes, from the programs as a user runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_runner.h"
#include "results/sha256.h"

namespace {

namespace fs = std::filesystem;

// Quoted once here, so that the tests can put options, variables and other commands around them in
// a line of shell.
const std::string pick = shellQuoted(PANELPICK_PATH), rank = shellQuoted(PANELRANK_PATH);

fs::path election(const char* name) { return fs::path(SOURCE_DIR) / "tests/data/elections" / name; }

std::string digestOf(const std::string& bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.hex();
}

std::string beforeLastLine(const std::string& text) {
  // The search starts one character before the final line break and so finds the break ahead of
  // the last line: "a\nb\n" gives "a\n". Text of a single line gives an empty string, since npos +
  // 1 is 0. The text must end with a line break.
  return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
}

TEST(AuditProgram, EachFileWrittenIsListedWithItsDigest) {
  TempDir dir;
  // A and B tie: two ballots put A first and B second, two the reverse, and the last ranks
  // neither. With one seat each set is a single candidate, so A is set 0 and B is set 1. The title
  // and one name hold characters that HTML must escape.
  writeFile(dir.path / "votes.txt", "C 4 N 5 M 1 F 2\nE Mirror <images>\nE A Ann & Al\nE B Bob\nE C Cy\nE D Di\nB\n1 ABC\n1 ABC\n1 BAC\n1 BAC\n1 CD\n");
  const ProgramRun run = runCommand(pick + " --quiet --html audit.html --dot sets.dot --json result.json votes.txt", dir.path, "");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const nlohmann::json result = nlohmann::json::parse(readFile(dir.path / "result.json"));
  const std::string report = readFile(dir.path / "output.txt"), html = readFile(dir.path / "audit.html"),
                    dot = readFile(dir.path / "sets.dot");
  // The order is part of the check: the report, the graph, then the audit report, although the
  // command names --html before --dot. The JSON result does not list itself. Only output.txt has a
  // second digest, which leaves out its last line, the run time, because that differs between
  // runs.
  const nlohmann::json expected = {
      {{"path", "output.txt"}, {"sha256", digestOf(report)}, {"sha256BeforeRuntime", digestOf(beforeLastLine(report))}},
      {{"path", "sets.dot"}, {"sha256", digestOf(dot)}},
      {{"path", "audit.html"}, {"sha256", digestOf(html)}},
  };
  EXPECT_EQ(result["reportFiles"], expected);
  // The report written before the JSON, its steady digest in it; the tie's
  // two sets drawn; the data file's text escaped.
  EXPECT_NE(html.find(digestOf(beforeLastLine(report))), std::string::npos);
  // The audit report quotes the graph's digest, so the graph's bytes must be settled before the
  // audit report is written.
  EXPECT_NE(html.find(digestOf(dot)), std::string::npos);
  EXPECT_NE(html.find(result["dataFile"]["sha256"].get<std::string>()), std::string::npos);
  EXPECT_NE(html.find("Mirror &lt;images&gt;"), std::string::npos);
  EXPECT_NE(html.find("Ann &amp; Al"), std::string::npos);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  // The doubled backslash looks for a backslash and an n in the file, which is how a DOT label
  // writes a line break.
  EXPECT_NE(dot.find("s0 [label=\"A\\ntied, winning set 0\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("s1 [label=\"B\\ntied, winning set 1\""), std::string::npos) << dot;
}

TEST(AuditProgram, TheDigestsOfAReportOfMegabytes) {
  TempDir dir;
  fs::copy(election("ers-16.txt"), dir.path / "ers.txt");
  const ProgramRun run = runCommand(pick + " --quiet --json result.json ers.txt", dir.path, "");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::string report = readFile(dir.path / "output.txt");
  // Makes sure the election still gives a report of over 1048576 bytes; with a smaller one the
  // digests below would not test what the test's name says.
  ASSERT_GT(report.size(), size_t{1} << 20);
  const nlohmann::json listed = nlohmann::json::parse(readFile(dir.path / "result.json"))["reportFiles"][0];
  EXPECT_EQ(listed["sha256"], digestOf(report));
  EXPECT_EQ(listed["sha256BeforeRuntime"], digestOf(beforeLastLine(report)));
}

TEST(AuditProgram, TheSameBytesOnEveryRunAndThreadCount) {
  TempDir dir;
  fs::copy(election("ireland-2002-dublin-north.txt"), dir.path / "dn.txt");
  std::string first;
  // One thread against eight compares thread counts; the second eight compares two runs with the
  // same count.
  for (const char* threads : {"1", "8", "8"}) {
    SCOPED_TRACE(threads);
    // The variable fixes the time the audit report states, which would otherwise be free to change
    // its bytes from run to run. The text expected below is this number of seconds written out in
    // UTC.
    const ProgramRun run = runCommand(std::string("SOURCE_DATE_EPOCH=1798221780 ") + pick + " --quiet --threads " +
                                          threads + " --html audit.html --progress dn.txt", dir.path, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string html = readFile(dir.path / "audit.html");
    EXPECT_NE(html.find("2026-12-25 18:03:00 UTC"), std::string::npos);
    // The first run is compared with itself; the later ones must match it.
    if (first.empty()) first = html;
    EXPECT_EQ(html, first);
  }
  // env -u also removes a value that the tests themselves were started with, so this run has no
  // time given to it.
  const ProgramRun undated = runCommand("env -u SOURCE_DATE_EPOCH " + pick + " --quiet --html plain.html dn.txt", dir.path, "");
  ASSERT_EQ(undated.exitCode, 0) << undated.errors;
  EXPECT_EQ(readFile(dir.path / "plain.html").find("2026-"), std::string::npos);
}

TEST(AuditProgram, PanelrankWritesItsOwnWithThePlaces) {
  TempDir dir;
  // Every pair ties: A and B are each ahead on one ballot, and C is level with either of them at
  // two against two. The places therefore need a tie-break, which the "candidate order" text
  // looked for below reports.
  writeFile(dir.path / "votes.txt", "C 3 N 4 M 1 F 2\nE A Ann\nE B Bob\nE C Cy\nB\n1 AB\n1 BA\n1 C\n1 C\n");
  std::string first;
  for (const char* threads : {"1", "4"}) {
    const ProgramRun run = runCommand(rank + " --quiet --threads " + threads + " --html r.html --json r.json votes.txt", dir.path, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string html = readFile(dir.path / "r.html");
    if (first.empty()) first = html;
    EXPECT_EQ(html, first);
  }
  const nlohmann::json result = nlohmann::json::parse(readFile(dir.path / "r.json"));
  EXPECT_EQ(result["reportFiles"][0]["path"], "output1.txt");
  EXPECT_EQ(result["reportFiles"][0]["sha256"], digestOf(readFile(dir.path / "output1.txt")));
  // The whole of output1.txt is the same on every run, with no run-time line to leave out, so one
  // digest is enough.
  EXPECT_FALSE(result["reportFiles"][0].contains("sha256BeforeRuntime"));
  EXPECT_EQ(result["reportFiles"][1]["path"], "r.html");
  for (const char* part : {"<h2 id=\"places\">Places</h2>", "candidate order", "<span class=\"label\">C</span>Cy"}) {
    EXPECT_NE(first.find(part), std::string::npos) << part;
  }
}

// One command line and how it must fail. The pieces are joined as they stand, so a filled
// environment ends with a space and the command begins with one.
struct MisuseCase {
  const char* environment;
  const std::string* program;
  const char* command;
  int exitCode;
  const char* error;  // its start
};

TEST(AuditProgram, MisuseAndFilesThatCannotBeWritten) {
  const MisuseCase cases[] = {
      {"", &pick, " --html - votes.txt", 2, "panelpick: --html: give a file's name, not -"},
      {"", &pick, " --dot - votes.txt", 2, "panelpick: --dot: give a file's name, not -"},
      {"", &rank, " --dot sets.dot votes.txt", 2, "panelrank: The following arguments were not expected"},
      {"SOURCE_DATE_EPOCH=soon ", &pick, " --html a.html votes.txt", 2,
       "panelpick: SOURCE_DATE_EPOCH is not a number of seconds: 'soon'"},
      {"", &pick, " --html missing/a.html votes.txt", 1, "panelpick: cannot create a file beside missing/a.html"},
      {"", &rank, " --html missing/a.html votes.txt", 1, "panelrank: cannot create a file beside missing/a.html"},
      {"", &pick, " --html votes.txt votes.txt", 2,
       "panelpick: the audit report votes.txt is the data file votes.txt: give --html another path"},
      {"", &pick, " --dot output.txt votes.txt", 2,
       "panelpick: the graph output.txt and the report file output.txt are one file: give --dot another path"},
      {"", &rank, " --json r.json --html ./r.json votes.txt", 2,
       "panelrank: the audit report ./r.json and the JSON result r.json are one file"},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.command);
    // A new folder for each case, so no file left by one can change the outcome of the next.
    TempDir dir;
    writeFile(dir.path / "votes.txt", "C 3 N 2 M 1 F 2\nB\n1 AB\n1 BA\n");
    const ProgramRun run = runCommand(c.environment + *c.program + " --quiet" + c.command, dir.path, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.errors.rfind(c.error, 0), 0u) << run.errors;
    EXPECT_TRUE(isOneLine(run.errors)) << run.errors;
    // Even when an output option names the data file itself, its bytes must stay as they were.
    EXPECT_EQ(readFile(dir.path / "votes.txt"), "C 3 N 2 M 1 F 2\nB\n1 AB\n1 BA\n");
  }
}

}  // namespace
