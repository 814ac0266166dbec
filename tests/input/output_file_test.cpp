// Telling two names of one file from two files, and a stop while a result is
// written: neither a half-written result nor a temporary file stays.
#include "input/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

struct SameFileCase {
  const char* what;
  const char* a;
  const char* b;
  bool same;
};

TEST(OutputFile, TwoNamesOfOneFileAreOneFile) {
  TempDir dir;
  writeFile(dir.path / "x.txt", "x");
  writeFile(dir.path / "y.txt", "x");
  fs::create_hard_link(dir.path / "x.txt", dir.path / "hard.txt");
  // A link's relative target is resolved from the folder of the link, so the bare name is enough
  // here and on the next line.
  fs::create_symlink("x.txt", dir.path / "link.txt");
  fs::create_symlink("new.txt", dir.path / "dangling.txt");
  // The folder has to exist for paths through "sub/.." to resolve.
  fs::create_directory(dir.path / "sub");
  const SameFileCase cases[] = {
      {"one file by two paths", "x.txt", "sub/../x.txt", true},
      {"a hard link", "x.txt", "hard.txt", true},
      {"a symbolic link", "link.txt", "x.txt", true},
      {"two files of the same bytes", "x.txt", "y.txt", false},
      {"a file not made yet, by two paths", "new.txt", "sub/../new.txt", true},
      {"a dangling link and the file it would make", "dangling.txt", "new.txt", true},
      {"a file not made yet and one that is there", "new.txt", "x.txt", false},
      {"files not made yet in two folders", "new.txt", "sub/new.txt", false},
      {"a device, which destroys nothing", "/dev/null", "/dev/null", false},
      {"a missing folder", "none/new.txt", "none/new.txt", false},
  };
  // Absolute paths such as the device stay as they are; the others are placed in the temporary
  // folder.
  const auto at = [&](const char* path) { return path[0] == '/' ? std::string(path) : (dir.path / path).string(); };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sameFile(identifyFile(at(c.a)), identifyFile(at(c.b))), c.same);
    // Asked both ways round, since the answer must not depend on which name comes first.
    EXPECT_EQ(sameFile(identifyFile(at(c.b)), identifyFile(at(c.a))), c.same);
  }
}

// The process stops half way through the result: what is left in the folder
// is the earlier file, whole, and nothing beside it.
TEST(OutputFileDeathTest, AStopWhileAResultIsWrittenLeavesTheEarlierFileAndNothingElse) {
  for (const TemporaryFile temporary : {TemporaryFile::named, TemporaryFile::unnamedWherePossible}) {
    SCOPED_TRACE(temporary == TemporaryFile::named ? "named" : "unnamed");
    TempDir dir;
    const fs::path result = dir.path / "result.json";
    writeFile(result, "earlier\n");
    // The block runs in a child process, so the signal ends the child while this process goes on
    // to look at the folder. Exit code 143 is 128 plus 15, the number of SIGTERM, and the pattern
    // allows nothing else on the error stream.
    EXPECT_EXIT(
        {
          stopOnSignals("test");
          writeFileReplacing(result.string(), [](std::FILE* out) {
            std::fputs("{\"half\":", out);
            // Without the flush the half result would still sit in the stream's buffer, and the
            // stop would come before anything was written.
            std::fflush(out);
            std::raise(SIGTERM);
            std::fputs("1}\n", out);
          }, temporary);
        },
        testing::ExitedWithCode(143), "^test: stopped by SIGTERM\n$");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
      left.push_back(entry.path().filename().string());
    }
    // Listing the whole folder catches a leftover temporary file under whatever name it has.
    EXPECT_EQ(left, std::vector<std::string>{"result.json"});
    EXPECT_EQ(readFile(result), "earlier\n");
  }
}

}  // namespace
