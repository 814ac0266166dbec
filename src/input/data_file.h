// The election as read from its data file, and the reader that fills it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/char_stream.h"

// Ranks compare unsigned, so unranked (0xFFFFFFFF) sorts below every real
// rank and two unranked candidates tie.
constexpr uint32_t unranked = 0xFFFFFFFFu;

struct Election {
  uint32_t candidateCount = 0;
  uint32_t ballotCount = 0;
  uint32_t seatCount = 0;                 // panelrank: the place being decided
  std::vector<uint32_t> ballotTypes;      // ballotTypeCount rows of candidateCount ranks, first ballot's as read
  std::vector<uint32_t> ballotTypeWeights;
  uint32_t ballotTypeCount = 0;

  const uint32_t* ballotType(uint32_t k) const { return ballotTypes.data() + size_t{k} * candidateCount; }
};

// Bounds a reader applies before it allocates; a fuzzer or test may lower them.
struct ReaderLimits {
  uint64_t maxTypeBytes = 0;  // for the ballot types; 0: the machine's physical memory
};

// Reads a whole data file from `stream`, merging its ballots into ballot
// types as they are read, so memory grows with the distinct orders, not the
// ballots. `fileName` and line numbers go into every InputError.
// `bytesAvailable` bounds the ballot count a file can hold.
void readElection(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable,
                  Election& election, const ReaderLimits& limits = {});

// The reader over an in-memory text, as a test fixture.
Election electionFromText(std::string_view text, const ReaderLimits& limits = {});

void readElectionFile(const std::string& path, Election& election, const ReaderLimits& limits = {});

// Prints the prompt to `out` and reads one word from `in`, of any length.
std::string askForDataFileName(std::FILE* in, std::FILE* out);

// The programs' first step: prompt, file name, then `onNameEntered` (where
// panelpick starts its run clock), then the file.
void readDataFile(Election& election, const std::function<void()>& onNameEntered = {});
