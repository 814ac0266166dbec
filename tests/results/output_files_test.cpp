// What the counting programs write never destroys what they read or each
// other: an output that is the data file or another output is refused, a
// destination that cannot take its file is refused before the count, a
// second count on a report is refused while the first writes it, standard
// output's file is written on rather than over, and a stopped count leaves
// its files as they were.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "program_runner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string pick = shellQuoted(PANELPICK_PATH), rank = shellQuoted(PANELRANK_PATH);
const std::string votes = "C 3 N 3 M 1 F 2\nE A Ann\nE B Bob\nE C Cy\nB\n1 ABC\n1 ABC\n1 BCA\n";

// Every file in the folder but the runner's own, with its bytes.
std::map<std::string, std::string> folderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == ".stdin" || name == ".stdout" || name == ".stderr") continue;
    files[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                  : entry.is_regular_file() ? readFile(entry.path())
                                            : "(not a file)";
  }
  return files;
}

// votes.txt, earlier reports, a hard link, a symbolic link and a folder.
void writeFixture(const fs::path& folder) {
  writeFile(folder / "votes.txt", votes);
  writeFile(folder / "output.txt", "earlier report\n");
  writeFile(folder / "output1.txt", "earlier ranking\n");
  writeFile(folder / "r.txt", "earlier r\n");
  fs::create_hard_link(folder / "votes.txt", folder / "hard.txt");
  fs::create_symlink("votes.txt", folder / "link.txt");
  fs::create_directory(folder / "sub");
}

struct RefusedCase {
  const char* what;
  const std::string* program;
  std::string arguments;  // a shell line after the program
  std::string typed;      // on standard input
  int exitCode;
  std::string error;      // after "<program>: "
};

TEST(OutputFiles, AnOutputThatIsTheDataFileOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  const RefusedCase cases[] = {
      {"the report is the data file", &pick, " --report votes.txt votes.txt", "", 2,
       "the report file votes.txt is the data file votes.txt: give --report another path"},
      {"the JSON is the data file", &rank, " --json votes.txt votes.txt", "", 2,
       "the JSON result votes.txt is the data file votes.txt: give --json another path"},
      {"the JSON is a hard link to the data file", &pick, " --json hard.txt votes.txt", "", 2,
       "the JSON result hard.txt is the data file votes.txt: give --json another path"},
      {"the report is a symbolic link to the data file", &rank, " --report link.txt votes.txt", "", 2,
       "the report file link.txt is the data file votes.txt: give --report another path"},
      {"the report is the file on standard input", &pick, " --report sub/../votes.txt - <votes.txt", "", 2,
       "the report file sub/../votes.txt is the data file on standard input: give --report another path"},
      {"the default report is the file on standard input", &rank, " - <output1.txt", "", 2,
       "the report file output1.txt is the data file on standard input: give --report another path"},
      {"the JSON is the report", &pick, " --report r.txt --json ./r.txt votes.txt", "", 2,
       "the JSON result ./r.txt and the report file r.txt are one file: give --json another path"},
      {"the JSON is the report, neither there yet", &rank, " --report new.txt --json sub/../new.txt votes.txt", "",
       2, "the JSON result sub/../new.txt and the report file new.txt are one file: give --json another path"},
      {"the JSON is standard output, redirected to the report", &pick,
       " --report .stdout --json /dev/stdout votes.txt", "", 2,
       "the JSON result /dev/stdout and the report file .stdout are one file: give --json another path"},
      {"the classic run's output.txt is the data file", &pick, "", "output.txt\n", 1,
       "the data file output.txt is the report file output.txt, which the count writes: name another data file, "
       "or give --report another path"},
      {"the classic run's output1.txt is the data file", &rank, "", "./output1.txt\n", 1,
       "the data file ./output1.txt is the report file output1.txt, which the count writes: name another data "
       "file, or give --report another path"},
      {"the classic run's report is the typed data file", &rank, " --report link.txt", "hard.txt\n", 1,
       "the data file hard.txt is the report file link.txt, which the count writes: name another data file, or "
       "give --report another path"},
      {"the classic run's JSON is its report", &pick, " --json output.txt", "votes.txt\n", 2,
       "the JSON result output.txt and the report file output.txt are one file: give --json another path"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFixture(dir.path);
    const std::map<std::string, std::string> before = folderFiles(dir.path);
    const ProgramRun run = runCommand(*c.program + c.arguments, dir.path, c.typed);
    const std::string name = c.program == &pick ? "panelpick" : "panelrank";
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.errors, name + ": " + c.error + "\n");
    EXPECT_EQ(run.console, c.typed.empty() ? "" : prompt);
    EXPECT_EQ(folderFiles(dir.path), before);
  }
}

TEST(OutputFiles, DevicesAndStandardOutputAreWrittenInPlace) {
  TempDir dir;
  writeFile(dir.path / "votes.txt", votes);
  for (const std::string* program : {&pick, &rank}) {
    SCOPED_TRACE(*program);
    // The JSON on /dev/stdout follows what the shell and the summary wrote
    // there, and what the shell writes next follows it.
    const ProgramRun json =
        runCommand("echo before; " + *program + " --quiet --json /dev/stdout votes.txt; echo after", dir.path, "");
    EXPECT_EQ(json.exitCode, 0) << json.errors;
    ASSERT_EQ(json.console.rfind("before\n{", 0), 0u) << json.console;
    const size_t end = json.console.rfind("}\nafter\n");
    ASSERT_EQ(end, json.console.size() - 8) << json.console;
    EXPECT_TRUE(nlohmann::json::accept(json.console.substr(7, end - 6))) << json.console;

    // So does a report on /dev/stdout: the same bytes as in a file.
    const ProgramRun filed = runCommand(*program + " --quiet --report filed.txt votes.txt", dir.path, "");
    const ProgramRun report =
        runCommand("echo before; " + *program + " --quiet --report /dev/stdout votes.txt; echo after", dir.path, "");
    EXPECT_EQ(report.exitCode, 0) << report.errors;
    EXPECT_EQ(withoutRuntime(report.console), withoutRuntime("before\n" + readFile(dir.path / "filed.txt") + "after\n"));

    // Two outputs on one device clash with nothing.
    const ProgramRun null = runCommand(*program + " --report /dev/null --json /dev/null votes.txt", dir.path, "");
    EXPECT_EQ(null.exitCode, 0) << null.errors;
    EXPECT_EQ(null.errors, "");
  }
}

struct UnwritableCase {
  const char* what;
  std::string arguments;  // before the data file
  std::string limits;     // shell commands in front of the program
  std::string error;      // after "<program>: "
};

TEST(OutputFiles, ADestinationThatCannotTakeItsFileIsRefusedBeforeTheReportIsEmptied) {
  const UnwritableCase cases[] = {
      {"the JSON in a missing folder", "--json none/result.json", "",
       "cannot create a file beside none/result.json: No such file or directory"},
      {"the JSON beside a file, not in a folder", "--json votes.txt/result.json", "",
       "cannot create a file beside votes.txt/result.json: Not a directory"},
      {"the JSON is a folder", "--json sub", "", "cannot write sub: it is a directory"},
      {"the report in a missing folder", "--report none/report.txt", "",
       "cannot create the report file none/report.txt: No such file or directory"},
      // Hundreds of millions of candidate sets: a JSON result of gigabytes.
      {"the JSON beyond the file size limit", "--report /dev/null --json result.json", "ulimit -f 1000000; ",
       "the JSON result result.json would take at least"},
  };
  const std::string large = readFile(fs::path(SOURCE_DIR) / "tests/regressions/report_beyond_its_room.data");
  for (const UnwritableCase& c : cases) {
    for (const std::string* program : {&pick, &rank}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << *program);
      TempDir dir;
      writeFile(dir.path / "votes.txt", c.limits.empty() ? votes : large);
      writeFile(dir.path / "output.txt", "earlier report\n");
      writeFile(dir.path / "output1.txt", "earlier ranking\n");
      fs::create_directory(dir.path / "sub");
      const std::map<std::string, std::string> before = folderFiles(dir.path);
      const ProgramRun run = runCommand(c.limits + *program + " " + c.arguments + " votes.txt", dir.path, "", 60);
      const std::string name = program == &pick ? "panelpick" : "panelrank";
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.errors.rfind(name + ": " + c.error, 0), 0u) << run.errors;
      EXPECT_TRUE(isOneLine(run.errors)) << run.errors;
      EXPECT_EQ(folderFiles(dir.path), before);
    }
  }
}

// A program started in the background, its output in files of the folder.
struct BackgroundRun {
  pid_t pid = -1;
  fs::path folder;

  BackgroundRun(const fs::path& where, const std::vector<std::string>& arguments) : folder(where) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (folder / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (folder / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Whatever the test runner ignores, the program gets the signals as a shell gives them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }

  // The exit status, or 128 + the signal that ended it.
  int finish() {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  ~BackgroundRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      finish();
    }
  }
};

// Waits until a program has opened the named pipe to read it, and returns
// the pipe's writing end; -1 if none did within the time limit.
int openOnceRead(const fs::path& pipe) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    const int descriptor = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (descriptor >= 0) return descriptor;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The first count takes its report before it reads its data file, here a
// named pipe it waits on; meanwhile a second count on the same report is
// refused and empties nothing.
TEST(OutputFiles, ASecondCountOnAReportBeingWrittenIsRefused) {
  const std::pair<const char*, const char*> programs[] = {{PANELPICK_PATH, "panelpick"},
                                                          {PANELRANK_PATH, "panelrank"}};
  for (const auto& [executable, name] : programs) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeFile(dir.path / "votes.txt", votes);
    writeFile(dir.path / "r.txt", "earlier report\n");
    ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    BackgroundRun first(dir.path, {executable, "--quiet", "--report", (dir.path / "r.txt").string(),
                                   (dir.path / "pipe").string()});
    ASSERT_GT(first.pid, 0);
    const int pipe = openOnceRead(dir.path / "pipe");
    ASSERT_GE(pipe, 0) << "the first count never read its data file";

    const ProgramRun second = runCommand(shellQuoted(executable) + " --quiet --report r.txt votes.txt", dir.path, "");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.errors, std::string(name) + ": the report file r.txt is being written by another count\n");
    EXPECT_EQ(readFile(dir.path / "r.txt"), "earlier report\n");

    EXPECT_EQ(write(pipe, votes.data(), votes.size()), static_cast<ssize_t>(votes.size()));
    close(pipe);
    EXPECT_EQ(first.finish(), 0) << readFile(dir.path / ".err");
    const ProgramRun alone = runCommand(shellQuoted(executable) + " --quiet --report alone.txt votes.txt", dir.path, "");
    EXPECT_EQ(withoutRuntime(readFile(dir.path / "r.txt")), withoutRuntime(readFile(dir.path / "alone.txt")));
  }
}

// A count stopped while it waits for its data leaves its report and JSON
// result as they were, and says why it ended.
TEST(OutputFiles, SigtermAndSigintEndACountWithOneLine) {
  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& [executable, name] : {std::pair{PANELPICK_PATH, "panelpick"}, std::pair{PANELRANK_PATH, "panelrank"}}) {
    for (const auto& [signal, signalName] : signals) {
      SCOPED_TRACE(testing::Message() << name << ", " << signalName);
      TempDir dir;
      writeFile(dir.path / "r.txt", "earlier report\n");
      writeFile(dir.path / "j.json", "earlier result\n");
      ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0600), 0);
      BackgroundRun run(dir.path, {executable, "--quiet", "--report", (dir.path / "r.txt").string(), "--json",
                                   (dir.path / "j.json").string(), (dir.path / "pipe").string()});
      ASSERT_GT(run.pid, 0);
      const int pipe = openOnceRead(dir.path / "pipe");
      ASSERT_GE(pipe, 0) << "the count never read its data file";
      ASSERT_EQ(write(pipe, "C 3 N 3", 7), 7);
      kill(run.pid, signal);
      EXPECT_EQ(run.finish(), 128 + signal);
      close(pipe);
      EXPECT_EQ(readFile(dir.path / ".err"), std::string(name) + ": stopped by " + signalName + "\n");
      EXPECT_EQ(readFile(dir.path / "r.txt"), "earlier report\n");
      EXPECT_EQ(readFile(dir.path / "j.json"), "earlier result\n");
      std::vector<std::string> left;
      for (const auto& [file, bytes] : folderFiles(dir.path)) left.push_back(file);
      EXPECT_EQ(left, (std::vector<std::string>{".err", ".out", "j.json", "pipe", "r.txt"}));
    }
  }
}

}  // namespace
