// Errors that end a run with one line on standard error. Only main prints them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A data file the programs cannot count: the message says what is wrong and where.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A report file that cannot be created or written: the result was not recorded.
struct ReportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command line that cannot be carried out as given: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

#include <functional>

// Text from outside (a file name, a value) as a message shows it: each control
// byte written as \xHH, so that the message stays one line on standard error.
std::string printableText(std::string_view text);

// Runs a program's steps; on an error prints "<program>: <message>" as one
// line on standard error and returns 1 (2 for a UsageError), else returns 0.
int runReportingErrors(const char* program, const std::function<void()>& steps);
