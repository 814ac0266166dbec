// Place-by-place ranking and its report.
#include "panelrank/ranking.h"

#include <string>

#include "input/candidate_labels.h"
#include "input/input_error.h"
#include "input/system_memory.h"

namespace {

void computeDirectStrengths(RankRun& run, Engine& engine, const Election& election, const ReportFile& report) {
  const uint32_t c = run.candidateCount, place = election.seatCount;
  const std::span<const uint32_t> setList(run.placementList.data(), place + 1);
  for (uint32_t i = 0; i < c; ++i) {
    if (run.placedFlags[i]) continue;
    appendReport(report, [&](std::FILE* file) { writeCandidateLabel(file, c, i, LabelForm::bare); });
    run.placementList[1] = i;
    for (uint32_t j = 0; j < c; ++j) {
      if (j == i) {
        engine.strengthResult = 0.0;
        appendReport(report, " %f", 0.0);
      } else if (!run.placedFlags[j]) {
        run.placementList[0] = j;
        projectBallots(engine, election, setList, 0);
        run.direct(i, j) = engine.strengthResult;
        appendReport(report, " %f", engine.strengthResult);
      }
    }
    appendReport(report, "\n");
  }
}

void closeStrongestPaths(RankRun& run) {
  const uint32_t c = run.candidateCount;
  for (uint32_t i = 0; i < c; ++i) {
    for (uint32_t j = 0; j < c; ++j) {
      if (i != j && !run.placedFlags[i] && !run.placedFlags[j]) run.path(i, j) = run.direct(i, j);
    }
  }
  for (uint32_t k = 0; k < c; ++k) {
    if (run.placedFlags[k]) continue;
    for (uint32_t i = 0; i < c; ++i) {
      if (i == k || run.placedFlags[i]) continue;
      for (uint32_t j = 0; j < c; ++j) {
        if (j == k || j == i || run.placedFlags[j]) continue;
        const double through = run.path(i, k) < run.path(k, j) ? run.path(i, k) : run.path(k, j);
        if (through > run.path(i, j)) run.path(i, j) = through;
      }
    }
  }
}

}  // namespace

void checkRankSizes(const Election& election) {
  const uint64_t c = election.candidateCount;
  const uint64_t capacity = election.ballotTypeCount > c + 1 ? election.ballotTypeCount : c + 1;
  // Three strength matrices, and six arrays of pattern rows as wide as the candidates.
  const uint64_t bytes = 3 * c * c * sizeof(double) + 6 * capacity * c;
  if (bytes > physicalMemoryBytes()) {
    throw InputError("ranking " + std::to_string(c) + " candidates over " + std::to_string(election.ballotTypeCount) +
                     " ballot types needs " + std::to_string(bytes >> 20) + " MiB, more than the " +
                     std::to_string(physicalMemoryBytes() >> 20) + " MiB this machine has");
  }
}

void choosePlace(RankRun& run, Engine& engine, Election& election, const ReportFile& report) {
  const uint32_t c = run.candidateCount;
  const uint32_t place = ++election.seatCount;
  engine.refinedRunCount = 0;  // each place starts its refinement statistics afresh
  engine.totalRefineSteps = 0;
  std::fill(run.directStrength.begin(), run.directStrength.end(), 0.0);
  computeDirectStrengths(run, engine, election, report);
  closeStrongestPaths(run);
  if (place == 1) run.firstPathStrength = run.pathStrength;

  for (uint32_t x = 0; x < c; ++x) run.contenderFlags[x] = !run.placedFlags[x];
  for (uint32_t x = 0; x < c; ++x) {
    for (uint32_t y = 0; y < c && run.contenderFlags[x]; ++y) {
      if (y != x && !run.placedFlags[x] && !run.placedFlags[y] && run.path(x, y) + strengthTolerance < run.path(y, x)) {
        run.contenderFlags[x] = 0;
      }
    }
  }
  // Among the unbeaten, the first that place 1's paths do not put behind another.
  uint32_t chosen = c;
  for (uint32_t x = 0; x < c && chosen == c; ++x) {
    if (!run.contenderFlags[x]) continue;
    bool qualifies = true;
    for (uint32_t y = 0; y < c && qualifies; ++y) {
      if (y != x && run.contenderFlags[y] && run.firstPath(x, y) + strengthTolerance < run.firstPath(y, x)) {
        qualifies = false;
      }
    }
    if (qualifies) chosen = x;
  }
  appendReport(report, [&](std::FILE* file) {
    std::fprintf(file, "The %u. place goes to candidate ", place);
    writeCandidateLabel(file, c, chosen, LabelForm::bare);
    std::fputs(".\n\n", file);
  });
  run.placedFlags[chosen] = 1;
  run.placementList[place + 1] = chosen;
}

RankRun startRanking(Engine& engine, Election& election, const ReportFile& report) {
  const uint32_t c = election.candidateCount;
  election.seatCount = 0;
  createEngineStorage(engine, election, c);
  RankRun run;
  run.candidateCount = c;
  run.placementList.assign(size_t{c} + 1, 0);
  run.placedFlags.assign(c, 0);
  run.contenderFlags.assign(c, 0);
  run.directStrength.assign(size_t{c} * c, 0.0);
  run.pathStrength.assign(size_t{c} * c, 0.0);
  run.firstPathStrength.assign(size_t{c} * c, 0.0);
  createReport(report);
  return run;
}

void writeLastPlace(const RankRun& run, const Election& election, const ReportFile& report) {
  appendReport(report, [&](std::FILE* file) {
    for (uint32_t x = 0; x < run.candidateCount; ++x) {
      if (run.placedFlags[x]) continue;
      std::fprintf(file, "The %u. place goes to candidate ", election.seatCount + 1);
      writeCandidateLabel(file, run.candidateCount, x, LabelForm::bare);
      std::fputs(".\n", file);
    }
  });
}

void rankCandidates(Election& election, const ReportFile& report) {
  Engine engine;
  RankRun run = startRanking(engine, election, report);
  for (uint32_t p = 1; p < election.candidateCount; ++p) choosePlace(run, engine, election, report);
  writeLastPlace(run, election, report);
  releaseEngineStorage(engine);
}
