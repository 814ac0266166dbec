// The split as a state machine over the stream's buffered blocks, for the
// build that cannot link the CSV library.
#include "sources/csv_records.h"

namespace {

// Says where the next byte falls: at the start of a cell, in a plain cell, inside quotes, or just
// after a quote met inside quotes. That last state waits for one more byte to tell "" from a
// closing quote: another quote adds one quote to the cell, a delimiter or line end closes the
// cell, and anything else is a fault.
enum class CellState { start, unquoted, quoted, quoteInQuoted };

struct Machine {
  Machine(const CsvRecordSink& sink, char given) : onRecord(sink), delimiter(given) {}

  const CsvRecordSink& onRecord;
  char delimiter;
  CsvRecord record;
  CellState state = CellState::start;
  bool cellPending = false;  // a delimiter was met: a cell follows, empty or not
  uint64_t line = 1;
  bool afterCarriageReturn = false;
  std::string cell;

  void startCell() {
    // Only a record's first cell sets its line, so a quoted line break further on leaves the start
    // as it was.
    if (record.cellCount == 0 && !cellPending) record.line = line;
  }
  void endCell() {
    if (record.cells.size() == record.cellCount) record.cells.emplace_back();
    // The swap hands the text over and takes back a string of an earlier record, whose capacity
    // the next cell can fill.
    record.cells[record.cellCount++].swap(cell);
    cell.clear();
    state = CellState::start;
    cellPending = false;
  }
  void endRow() {
    // A pending cell is stored even when empty: "a," and a line end give two cells. An empty line,
    // or the LF of a CR LF, has none pending and so makes no record.
    if (cellPending) endCell();
    if (record.cellCount != 0) onRecord(record);
    record.cellCount = 0;
    state = CellState::start;
  }
  // Every line break counts, wherever it stands: LF, CR LF or a lone CR.
  void countLine(char c) {
    if (c == '\r' || (c == '\n' && !afterCarriageReturn)) ++line;
  }
  CsvFault fault(const char* what) const {
    return {record.cellCount == 0 && !cellPending ? line : record.line,
            static_cast<uint32_t>(record.cellCount + 1), what};
  }

  std::optional<CsvFault> take(char c) {
    const bool lineEnd = c == '\n' || c == '\r';
    switch (state) {
      case CellState::start:
        if (c == '"') {
          startCell();
          cellPending = true;
          state = CellState::quoted;
        } else if (c == delimiter) {
          startCell();
          cellPending = true;
          endCell();
          // endCell cleared the flag, but the delimiter just met promises one more cell.
          cellPending = true;
        } else if (lineEnd) {
          endRow();
        } else {
          startCell();
          cellPending = true;
          cell.push_back(c);
          state = CellState::unquoted;
        }
        break;
      case CellState::unquoted:
        if (c == delimiter) {
          endCell();
          cellPending = true;
        } else if (lineEnd) {
          endRow();
        } else if (c == '"') {
          return fault(csvStrayQuote);
        } else {
          cell.push_back(c);
        }
        break;
      case CellState::quoted:
        if (c == '"') {
          state = CellState::quoteInQuoted;
        } else {
          cell.push_back(c);
        }
        break;
      case CellState::quoteInQuoted:
        if (c == '"') {
          cell.push_back('"');
          state = CellState::quoted;
        } else if (c == delimiter) {
          endCell();
          cellPending = true;
        } else if (lineEnd) {
          endRow();
        } else {
          return fault(csvStrayQuote);
        }
        break;
    }
    countLine(c);
    // Set after countLine, which needs to know about the byte before this one.
    afterCarriageReturn = c == '\r';
    return std::nullopt;
  }
};

}  // namespace

std::optional<CsvFault> splitCsvPortable(CharStream& stream, char delimiter, const CsvRecordSink& onRecord) {
  Machine machine(onRecord, delimiter);
  while (stream.peek() != CharStream::end) {
    // The machine outlives the block, so a cell, a "" pair or a CR LF cut by the block's end goes
    // on in the next one.
    for (const char* at = stream.position(); at != stream.windowEnd(); ++at) {
      if (auto fault = machine.take(*at)) return fault;
    }
    stream.advanceTo(stream.windowEnd(), 0);
  }
  // Input that ends just after a closing quote is complete, so only the quoted state is a fault.
  // endRow then delivers a last record that has no line end.
  if (machine.state == CellState::quoted) return machine.fault(csvOpenQuote);
  machine.endRow();
  return std::nullopt;
}
