// Delimited text (CSV, TSV) split into records of cells, quoted as RFC 4180
// quotes them: a cell in double quotes may hold the delimiter, line breaks
// and "" for one quote. Nothing is trimmed: blanks belong to the cell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/char_stream.h"

// The cells are cells[0] up to cells[cellCount]; the strings behind them are
// kept from record to record, so a large file is split without an allocation
// per cell.
struct CsvRecord {
  std::vector<std::string> cells;
  size_t cellCount = 0;
  uint64_t line = 0;  // where the record starts, 1-based
};

// A fault of the quoting: where it stands, for the reader's message.
struct CsvFault {
  uint64_t line = 0;
  uint32_t column = 0;  // 1-based cell of its record
  std::string what;
};

constexpr const char* csvStrayQuote =
    "a double quote inside a cell that does not start with one, or text after a closing quote "
    "(a quote inside a quoted cell is written \"\")";
constexpr const char* csvOpenQuote = "a quoted cell is not closed before the end of the file";

// Calls `onRecord` for every record with at least one cell, in order; an
// empty line is no record. Returns the fault that stopped the split, if any
// (a quote inside an unquoted cell, text after a closing quote, a quoted
// cell left open at the end).
using CsvRecordSink = std::function<void(const CsvRecord& record)>;
std::optional<CsvFault> splitCsv(CharStream& stream, char delimiter, const CsvRecordSink& onRecord);

// The same split done by a plain state machine of our own. The browser build,
// which cannot link the CSV library, uses it in place of splitCsv; the tests
// and a fuzz target hold the two to the same records and faults.
std::optional<CsvFault> splitCsvPortable(CharStream& stream, char delimiter, const CsvRecordSink& onRecord);
