// Runs a built program in a folder of its own with text on its standard input,
// and what the tests of whole runs compare in what it wrote.
#pragma once

#include <filesystem>
#include <string>

// What both programs print first.
inline const std::string prompt = "Please insert the name of the data file.\n";

struct ProgramRun {
  int exitCode = -1;
  std::string console, errors;
};

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

// With a time limit the program is stopped once it has run that many seconds;
// it then ends with exit status 124 (timeout's), or 137 if it had to be killed.
ProgramRun runProgram(const std::string& program, const std::filesystem::path& folder, const std::string& input,
                      int timeLimitSeconds = 0);

// `command` is a line of shell, its words quoted by the caller (shellQuoted);
// commands in front of the program, such as a ulimit, end with "; ".
ProgramRun runCommand(const std::string& command, const std::filesystem::path& folder, const std::string& input,
                      int timeLimitSeconds = 0);

std::string shellQuoted(const std::string& text);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// The text with panelpick's run-time line, which differs from run to run,
// replaced by a fixed one; the line itself must still be there.
std::string withoutRuntime(const std::string& text);

// Exactly one line, ended by a line break: what a failed run writes on
// standard error.
bool isOneLine(const std::string& text);

// Standard error of a count that holds nothing but the data's warnings,
// "<program>: warning: ..." lines, or nothing.
bool onlyWarnings(const std::string& errors, const std::string& program);

// Tests that run the programs under an address-space limit: AddressSanitizer
// reserves terabytes of address space, so they run on the plain build only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define PANEL_LIMITS_APPLY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define PANEL_LIMITS_APPLY 1
#endif
#endif
