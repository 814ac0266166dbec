// Candidate labels: a letter while an election has at most 26 candidates,
// else the 1-based number. panelpick's form ends with a blank, which
// separates consecutive labels on a line; panelrank's form is bare.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class LabelForm { withBlank, bare };

std::string candidateLabel(uint32_t candidateCount, uint32_t candidate, LabelForm form);

void writeCandidateLabel(std::FILE* outputFile, uint32_t candidateCount, uint32_t candidate, LabelForm form);
