// Small helpers the converter's tests share: readers over in-memory text,
// a source's ballot lines as full rows, and the data file text it writes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/char_stream.h"
#include "input/data_file.h"
#include "input/input_error.h"
#include "sources/blt_reader.h"
#include "sources/data_file_writer.h"
#include "sources/preflib_reader.h"

constexpr uint32_t u = unranked;

inline SourceElection bltFromText(std::string_view text) {
  CharStream stream(text);
  return readBlt(stream, "votes.blt", text.size());
}

inline SourceElection preflibFromText(std::string_view text, std::string_view typeFromName = "") {
  CharStream stream(text);
  return readPreflib(stream, "votes.soi", typeFromName);
}

// The InputError message a reader gives, or "accepted".
template <typename Read>
std::string readerError(Read read) {
  try {
    read();
  } catch (const InputError& e) {
    return e.what();
  }
  return "accepted";
}

// Every ballot line as a row of rank numbers by candidate, unranked -1.
inline std::vector<std::vector<uint32_t>> ballotRows(const SourceElection& source) {
  std::vector<std::vector<uint32_t>> rows;
  for (size_t k = 0; k < source.ballotWeights.size(); ++k) {
    std::vector<uint32_t> row(source.candidateCount, u);
    for (size_t e = source.ballotStarts[k]; e < source.ballotStarts[k + 1]; ++e) {
      row[source.rankedCandidates[e]] = source.candidateRanks[e];
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::string dataFileText(const SourceElection& source, uint32_t seatCount) {
  std::FILE* file = std::tmpfile();
  writeDataFile(file, source, seatCount);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(got);
  return text;
}
