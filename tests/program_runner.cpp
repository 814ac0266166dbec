#include "program_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "panel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                      int timeLimitSeconds) {
  const std::filesystem::path in = folder / ".stdin", out = folder / ".stdout", err = folder / ".stderr";
  writeFile(in, input);
  const std::string limit = timeLimitSeconds > 0 ? "timeout -k 5 " + std::to_string(timeLimitSeconds) + " " : "";
  const std::string command =
      "cd '" + folder.string() + "' && " + limit + "'" + program + "' <.stdin >.stdout 2>.stderr";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.console = readFile(out);
  run.errors = readFile(err);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

std::string withoutRuntime(const std::string& text) {
  static const std::regex runtimeLine(R"(runtime=-?\d+ seconds \(-?\d+ processor timer ticks\))");
  std::string result;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    result += std::regex_match(line, runtimeLine) ? "runtime=(skipped)" : line;
    if (!lines.eof()) result += '\n';
  }
  return result;
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}
