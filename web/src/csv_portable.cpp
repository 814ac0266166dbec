// The page cannot link the CSV library: spreadsheets are split by the
// portable splitter, which the native tests hold to the library's records.
#include "sources/csv_records.h"

std::optional<CsvFault> splitCsv(CharStream& stream, char delimiter, const CsvRecordSink& onRecord) {
  return splitCsvPortable(stream, delimiter, onRecord);
}
