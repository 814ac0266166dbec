// One line on standard error, redrawn in place, that shows a long count
// going on: what is done of the total, the rate and the time left. Never
// part of a report.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// How a driver says how far it has come.
using ProgressHook = std::function<void(uint64_t done, uint64_t total)>;

struct ProgressLine {
  bool enabled = false;
  std::FILE* out = stderr;
  std::string phase;
  std::chrono::steady_clock::time_point phaseStart, lastDrawn;
  size_t drawnWidth = 0;  // of the line on screen, to erase it
};

// Redraws the line at most a few times a second, and whenever the phase changes.
void showProgress(ProgressLine& line, const std::string& phase, uint64_t done, uint64_t total, const char* unit);

// A hook that shows each step of `phase`, or none when the line is off.
ProgressHook progressHook(ProgressLine& line, const std::string& phase, const char* unit);

// Erases the line.
void endProgress(ProgressLine& line);
