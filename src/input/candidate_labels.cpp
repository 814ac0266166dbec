// Candidate labels in the report files and on the console.
#include "input/candidate_labels.h"

std::string candidateLabel(uint32_t candidateCount, uint32_t candidate, LabelForm form) {
  std::string label;
  if (candidateCount <= 26) {
    if (candidate > 25) return label;
    label.push_back(static_cast<char>('A' + candidate));
  } else {
    label = std::to_string(uint64_t{candidate} + 1);
  }
  if (form == LabelForm::withBlank) label.push_back(' ');
  return label;
}

void writeCandidateLabel(std::FILE* outputFile, uint32_t candidateCount, uint32_t candidate, LabelForm form) {
  std::fputs(candidateLabel(candidateCount, candidate, form).c_str(), outputFile);
}
