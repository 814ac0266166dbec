/*
 * Keeps one line of progress on a terminal by returning to its start and writing over it.
 * showProgress decides whether a call is worth a redraw, progressHook wraps it for code that knows
 * only done and total, and endProgress blanks the line. All three share the ProgressLine, and do
 * nothing when it is off.
 */
#include "results/progress.h"

namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(200);

std::string duration(double seconds) {
  // Rounds to the nearest second before choosing the units, so 59.6 shows as "1 min 0 s", not "60
  // s".
  const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

void draw(ProgressLine& line, const std::string& text) {
  std::string shown = "\r" + text;
  // Blanks cover what a longer earlier text would leave standing at the right.
  if (text.size() < line.drawnWidth) shown += std::string(line.drawnWidth - text.size(), ' ');
  std::fputs(shown.c_str(), line.out);
  std::fflush(line.out);
  line.drawnWidth = text.size();
}

}  // namespace

void showProgress(ProgressLine& line, const std::string& phase, uint64_t done, uint64_t total, const char* unit) {
  if (!line.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  // A new phase is drawn at once and restarts the clock for its rate. Within a phase, calls closer
  // than the interval are dropped, except the one that reaches the total.
  if (phase != line.phase) {
    line.phase = phase;
    line.phaseStart = now;
  } else if (now - line.lastDrawn < redrawInterval && done != total) {
    return;
  }
  line.lastDrawn = now;
  std::string text = phase + ": " + std::to_string(done) + " of " + std::to_string(total) + " " + unit;
  const double seconds = std::chrono::duration<double>(now - line.phaseStart).count();
  // The rate waits for a full second and some work done, which also keeps it above zero for the
  // division. With 500 of 2000 done in 2 s it is 250/s, so 6 s are left.
  if (done > 0 && seconds >= 1) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(static_cast<uint64_t>(rate + 0.5)) + "/s";
    if (done < total) text += ", " + duration(static_cast<double>(total - done) / rate) + " left";
  }
  draw(line, text);
}

ProgressHook progressHook(ProgressLine& line, const std::string& phase, const char* unit) {
  if (!line.enabled) return {};
  // The hook copies the phase but refers to the line and keeps the unit's pointer, so both must
  // outlive it.
  return [&line, phase, unit](uint64_t done, uint64_t total) { showProgress(line, phase, done, total, unit); };
}

void endProgress(ProgressLine& line) {
  if (!line.enabled || line.drawnWidth == 0) return;
  std::fputs(("\r" + std::string(line.drawnWidth, ' ') + "\r").c_str(), line.out);
  std::fflush(line.out);
  // Zero width makes a second call do nothing, and the empty phase lets the next one draw at once.
  line.drawnWidth = 0;
  line.phase.clear();
}
