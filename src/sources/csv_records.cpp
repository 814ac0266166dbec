// The split done by the CSV library, fed with the stream's buffered blocks.
#include "sources/csv_records.h"

#include <csv.h>

#include <memory>

namespace {

// The library's callbacks build one record at a time and count line breaks
// as they pass: with every line end reported, CR LF arrives as two row ends
// with no cell between them.
struct Splitter {
  explicit Splitter(const CsvRecordSink& sink) : onRecord(sink) {}

  const CsvRecordSink& onRecord;
  CsvRecord record;
  uint64_t line = 1;
  bool afterCarriageReturn = false;

  void addCell(const char* bytes, size_t length) {
    if (record.cellCount == 0) record.line = line;
    if (record.cells.size() == record.cellCount) record.cells.emplace_back();
    record.cells[record.cellCount++].assign(bytes, length);
    for (size_t i = 0; i < length; ++i) {
      if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == length || bytes[i + 1] != '\n'))) ++line;
    }
    afterCarriageReturn = false;
  }

  void endRow(int terminator) {
    if (terminator == '\r') {
      ++line;
    } else if (terminator == '\n' && !afterCarriageReturn) {
      ++line;
    }
    afterCarriageReturn = terminator == '\r';
    if (record.cellCount == 0) return;
    onRecord(record);
    record.cellCount = 0;
  }

  CsvFault fault(const std::string& what) const {
    return {record.cellCount == 0 ? line : record.line, static_cast<uint32_t>(record.cellCount + 1), what};
  }
};

void onCell(void* bytes, size_t length, void* splitter) {
  static_cast<Splitter*>(splitter)->addCell(static_cast<const char*>(bytes), length);
}

void onRowEnd(int terminator, void* splitter) { static_cast<Splitter*>(splitter)->endRow(terminator); }

// Blanks belong to the cell: the readers decide what a blank means.
int noSpace(unsigned char) { return 0; }

}  // namespace

std::optional<CsvFault> splitCsv(CharStream& stream, char delimiter, const CsvRecordSink& onRecord) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_REPALL_NL | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  const std::unique_ptr<csv_parser, void (*)(csv_parser*)> owner(&parser, csv_free);
  csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
  csv_set_space_func(&parser, noSpace);
  Splitter splitter(onRecord);
  while (stream.peek() != CharStream::end) {
    const char* from = stream.position();
    const size_t length = static_cast<size_t>(stream.windowEnd() - from);
    if (csv_parse(&parser, from, length, onCell, onRowEnd, &splitter) != length) {
      if (csv_error(&parser) == CSV_EPARSE) return splitter.fault(csvStrayQuote);
      throw std::bad_alloc();
    }
    stream.advanceTo(stream.windowEnd(), 0);
  }
  if (csv_fini(&parser, onCell, onRowEnd, &splitter) != 0) {
    return splitter.fault(csvOpenQuote);
  }
  return std::nullopt;
}
