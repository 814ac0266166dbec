// The check's tallies and its report.
#include "sources/source_check.h"

#include <cinttypes>

#include "input/candidate_labels.h"
#include "input/data_file.h"
#include "sources/data_file_writer.h"

namespace {

// Tallies an election for a check and prints the result. tallySource copies the election's totals
// into the CheckReport, then feeds each ballot line to tallyFirstPreferences as an array with one
// rank per candidate. writeCheckReport prints the problems, warnings, refusals and tallies, and
// takes its closing verdict from countableAsItIs. Problems and refusals must be in the report
// before it is written, since nothing here fills them in.
std::string countOf(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string lineList(const ProblemLines& lines) {
  std::string text = lines.firstLines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < lines.firstLines.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(lines.firstLines[i]);
  if (lines.count > lines.firstLines.size()) text += ", ...";
  return text;
}

}  // namespace

void tallyFirstPreferences(CheckReport& report, const uint32_t* ranks, uint64_t voters) {
  uint32_t best = unranked, atBest = 0;
  for (uint32_t c = 0; c < report.candidateCount; ++c) {
    // With ranks 2, 1, 1 and 3 voters, best goes from 2 to 1 and atBest ends at 2. Both tied
    // candidates then get the full 3 while tiedFirstVoters gets 3 once, so first preferences can
    // add up to more than the voters.
    if (ranks[c] < best) {
      best = ranks[c];
      atBest = 1;
    } else if (ranks[c] == best && best != unranked) {
      ++atBest;
    }
  }
  if (best == unranked) return;
  for (uint32_t c = 0; c < report.candidateCount; ++c) {
    if (ranks[c] == best) report.firstPreferences[c] += voters;
  }
  if (atBest > 1) report.tiedFirstVoters += voters;
}

void tallySource(CheckReport& report, const SourceElection& source) {
  report.candidateCount = source.candidateCount;
  report.seatCount = source.seatCount;
  report.ballotLines = source.ballotWeights.size();
  report.voterCount = source.voterCount;
  report.candidateNames = source.candidateNames;
  report.candidateNames.resize(source.candidateCount);  // a reading stopped before the names gives none
  report.firstPreferences.assign(source.candidateCount, 0);
  for (const SourceWarning& warning : source.warnings) report.warnings.push_back(warning.message);
  std::vector<uint32_t> ranks(source.candidateCount, unranked);
  for (size_t k = 0; k < source.ballotWeights.size(); ++k) {
    // ballotStarts needs one entry more than ballotWeights: a line ends where the next one starts.
    const size_t first = source.ballotStarts[k], last = source.ballotStarts[k + 1];
    // ranks is one scratch array for all lines. Below, only the entries this line set go back to
    // unranked, so no rank leaks into the next line and a short ballot costs little even with many
    // candidates.
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = source.candidateRanks[e];
    tallyFirstPreferences(report, ranks.data(), source.ballotWeights[k]);
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = unranked;
  }
}

bool countableAsItIs(const CheckReport& report) {
  if (!report.refusals.empty()) return false;
  for (const ProblemKind& kind : problemKinds) {
    // Problems not marked refused are reported but do not stop the file from being counted.
    if ((report.problems.*kind.lines).refused) return false;
  }
  return true;
}

void writeCheckReport(std::FILE* out, const CheckReport& report) {
  std::string head = report.fileName + ": " + report.format;
  if (report.candidateCount > 0) {  // else the reading stopped before it knew them
    head += ", " + countOf(report.candidateCount, "candidate", "candidates") + ", ";
    if (report.seatCount != 0) head += countOf(report.seatCount, "seat", "seats") + ", ";
    head += countOf(report.ballotLines, "ballot line", "ballot lines");
    if (report.voterCount != report.ballotLines) head += ", " + countOf(report.voterCount, "voter", "voters");
  }
  std::fprintf(out, "%s\n", head.c_str());

  bool anyProblem = false;
  for (const ProblemKind& kind : problemKinds) {
    const ProblemLines& lines = report.problems.*kind.lines;
    if (lines.count == 0) continue;
    if (!anyProblem) std::fputs("problems:\n", out);
    anyProblem = true;
    std::fprintf(out, "  %s: %" PRIu64 " (%s)%s\n", kind.what, lines.count, lineList(lines).c_str(),
                 lines.refused ? ", refused" : "");
  }
  // With refusals but no problem lines, neither heading nor "none found" appears, and the refusals
  // printed below stand alone.
  if (!anyProblem && report.refusals.empty()) std::fputs("problems: none found\n", out);
  for (const std::string& warning : report.warnings) std::fprintf(out, "warning: %s\n", warning.c_str());
  for (const std::string& refusal : report.refusals) std::fprintf(out, "refused: %s\n", refusal.c_str());

  if (report.candidateCount > 0) {
    std::fputs("first preferences:\n", out);
    for (uint32_t c = 0; c < report.candidateCount; ++c) {
      const std::string label = candidateLabel(report.candidateCount, c, LabelForm::bare);
      // A line break inside a name would otherwise split this line of the report.
      const std::string name = singleLineText(report.candidateNames[c]);
      std::fprintf(out, "  %s%s%s: %" PRIu64 "\n", label.c_str(), name.empty() ? "" : " ", name.c_str(),
                   report.firstPreferences[c]);
    }
    if (report.tiedFirstVoters > 0) {
      std::fprintf(out, "  (%s several candidates first and %s for each of them)\n",
                   countOf(report.tiedFirstVoters, "voter ranks", "voters rank").c_str(),
                   report.tiedFirstVoters == 1 ? "counts" : "count");
    }
  }
  std::fputs(countableAsItIs(report) ? "The file can be counted as it is.\n" : "The file cannot be counted as it is.\n",
             out);
}
