/*
 * Runs a shell line in a given folder with its standard streams redirected to files there, then
 * reads those files back and turns the wait status into one exit number. The other functions quote
 * text for that shell or judge what a run wrote. The stream files have fixed names, so two runs
 * must not use one folder at the same time.
 */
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
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                      int timeLimitSeconds) {
  return runCommand(shellQuoted(program), folder, input, timeLimitSeconds);
}

ProgramRun runCommand(const std::string& command, const std::filesystem::path& folder, const std::string& input,
                      int timeLimitSeconds) {
  const std::filesystem::path in = folder / ".stdin", out = folder / ".stdout", err = folder / ".stderr";
  writeFile(in, input);
  // The limit applies to the command's last program, after any ulimit in front of it.
  std::string limited = command;
  if (timeLimitSeconds > 0) {
    // With a limit of 60, "ulimit -v 9; prog x" becomes "ulimit -v 9; timeout -k 5 60 prog x".
    const size_t last = command.rfind("; ");
    const size_t at = last == std::string::npos ? 0 : last + 2;
    limited.insert(at, "timeout -k 5 " + std::to_string(timeLimitSeconds) + " ");
  }
  const std::string line = "cd " + shellQuoted(folder.string()) + " && { " + limited + "; } <.stdin >.stdout 2>.stderr";
  const int status = std::system(line.c_str());
  ProgramRun run;
  // A shell ended by signal 9 gives 137, the number shells themselves report for such a child.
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
    // Only a last line without a line break reaches the end of the stream, so the text keeps its
    // ending.
    if (!lines.eof()) result += '\n';
  }
  return result;
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

bool onlyWarnings(const std::string& errors, const std::string& program) {
  for (size_t at = 0; at < errors.size();) {
    const size_t end = errors.find('\n', at);
    // 11 is the length of ": warning: ". A last line without its line break fails too.
    if (errors.compare(at, program.size() + 11, program + ": warning: ") != 0 || end == std::string::npos) return false;
    at = end + 1;
  }
  return true;
}
