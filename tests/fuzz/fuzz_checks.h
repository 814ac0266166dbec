// What the fuzz targets run on one input, and the properties they check. The
// unit tests replay the seed corpus through the same functions. A property
// that does not hold throws FuzzCheckFailure; in a fuzz target nothing
// catches it, so the fuzzer reports the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

struct FuzzCheckFailure : std::logic_error {
  using std::logic_error::logic_error;
};

// The reader and the ballot merge over the bytes of a data file.
void fuzzDataFile(const uint8_t* data, size_t size);

// A whole small election through panelpick's and panelrank's steps. Inputs
// too large to count in milliseconds are passed over.
void fuzzElection(const uint8_t* data, size_t size);

// Both converter readers over the bytes of a ballot file; what they accept is
// written as a data file and must read back as the same election.
void fuzzConversion(const uint8_t* data, size_t size);

// The spreadsheet and cast-vote-record readers over the bytes of a file, with
// the same checks as fuzzConversion; the CSV library's split and the
// portable one must give the same records and faults.
void fuzzRecords(const uint8_t* data, size_t size);
