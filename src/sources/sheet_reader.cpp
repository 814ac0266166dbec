// The spreadsheet reader: the header row decides the delimiter, the layout and
// what each column holds; then every record of cells is one ballot line.
#include "sources/sheet_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "input/input_error.h"
#include "sources/csv_records.h"

namespace {

// Turns the rows of a delimited table into a SourceElection. readSheet skips a byte-order mark,
// settles the delimiter and hands each record from splitCsv to a SheetReader: the first to
// readHeader, the rest to readBallot. readHeader gives every column one of these roles, which
// decides whether the candidates come from the header or get their numbers as names turn up in the
// rows. readBallot relies on the tables built there and appends a row's entries to source before
// endBallotLine closes the row.
enum class ColumnRole { candidate, rank, weight, id };

constexpr uint64_t highestRank = 0xFFFFFFFEu;  // one below unranked

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lowerCase(std::string_view view) {
  std::string text(view);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits as a number, or nothing when they do not fit below `limit`.
std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t limit) {
  if (!isDigits(text)) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so a long run of digits stops early instead of overflowing. limit
    // itself is accepted: as a rank, 4294967294 passes and 4294967295 does not.
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The whole header must equal a listed word, in any letter case. What matches neither a list nor a
// rank pattern is taken for a candidate, even an empty header, which nameCandidateColumns refuses
// later.
ColumnRole headerRole(const std::string& header) {
  static const char* const weights[] = {"weight", "count", "votes", "ballots", "voters", "multiplicity"};
  static const char* const ids[] = {"id",        "ballot",   "ballot id",   "ballotid", "voter",      "voter id",
                                    "voterid",   "record",   "record id",   "respondent", "respondent id",
                                    "response id", "responseid"};
  const std::string name = lowerCase(trimmed(header));
  for (const char* weight : weights) {
    if (name == weight) return ColumnRole::weight;
  }
  for (const char* id : ids) {
    if (name == id) return ColumnRole::id;
  }
  return rankColumnNumber(header) != 0 ? ColumnRole::rank : ColumnRole::candidate;
}

// The delimiter the header line uses most outside quotes: comma, then tab,
// then semicolon when two are used as often; a comma when it uses none.
char headerDelimiter(CharStream& stream) {
  // Looks ahead without consuming anything, so splitCsv still gets the header. If the window ends
  // before the line does, it is extended and the count starts again from the first character.
  for (;;) {
    size_t commas = 0, tabs = 0, semicolons = 0;
    bool quoted = false, lineEnds = false;
    for (const char* at = stream.position(); at != stream.windowEnd(); ++at) {
      // A doubled quote inside a quoted cell flips the flag twice and so changes nothing.
      if (*at == '"') quoted = !quoted;
      if (quoted) continue;
      if (*at == '\n' || *at == '\r') {
        lineEnds = true;
        break;
      }
      commas += *at == ',';
      tabs += *at == '\t';
      semicolons += *at == ';';
    }
    if (lineEnds || stream.windowReachesEnd() || !stream.extendWindow()) {
      if (commas == 0 && tabs == 0 && semicolons == 0) return ',';
      if (commas >= tabs && commas >= semicolons) return ',';
      return tabs >= semicolons ? '\t' : ';';
    }
  }
}

struct SheetReader {
  SheetReader(const std::string& name, const SheetOptions& given) : fileName(name), options(given) {}

  const std::string& fileName;
  const SheetOptions& options;
  SourceElection source;
  std::vector<ColumnRole> roles;
  std::vector<std::string> headers;
  std::vector<uint32_t> columnCandidate;  // candidate columns: the candidate
  std::vector<uint32_t> columnRank;       // rank columns: the rank number their names get
  std::vector<size_t> columnsByRank;      // rank columns, lowest rank first
  std::unordered_map<std::string, uint32_t> candidateByName;
  uint64_t voters = 0;
  uint64_t repeatedNameRows = 0, firstRepeatedNameRow = 0;

  // column counts from 0 and is printed from 1; SIZE_MAX leaves it out. A column past the header,
  // or one given before the header is read, appears by number alone.
  [[noreturn]] void fail(uint64_t row, size_t column, const std::string& what) const {
    std::string place = fileName + " row " + std::to_string(row);
    if (column < headers.size()) {
      place += ", column " + std::to_string(column + 1) + " (" + quotedText(trimmed(headers[column])) + ")";
    } else if (column != SIZE_MAX) {
      place += ", column " + std::to_string(column + 1);
    }
    throw InputError(place + ": " + what);
  }

  void readHeader(const CsvRecord& record) {
    headers.assign(record.cells.begin(), record.cells.begin() + static_cast<ptrdiff_t>(record.cellCount));
    SheetLayout layout = options.layout;
    roles.clear();
    for (const std::string& header : headers) roles.push_back(headerRole(header));
    // One rank header is enough to choose the rank layout. With the headers ID, Rank 1 and Notes,
    // the loop below then makes Notes a rank column too, and numberRankColumns refuses it instead
    // of letting it pass unnoticed.
    if (layout == SheetLayout::fromHeader) {
      layout = std::count(roles.begin(), roles.end(), ColumnRole::rank) != 0 ? SheetLayout::rankColumns
                                                                               : SheetLayout::candidateColumns;
    }
    // A forced layout gives every column but the id and the weight its one role.
    const ColumnRole other = layout == SheetLayout::rankColumns ? ColumnRole::rank : ColumnRole::candidate;
    for (ColumnRole& role : roles) {
      if (role == ColumnRole::rank || role == ColumnRole::candidate) role = other;
    }
    if (std::count(roles.begin(), roles.end(), ColumnRole::weight) > 1) {
      fail(record.line, SIZE_MAX, "the header names more than one weight or count column");
    }
    columnCandidate.assign(headers.size(), 0);
    columnRank.assign(headers.size(), 0);
    if (layout == SheetLayout::candidateColumns) {
      nameCandidateColumns(record.line);
    } else {
      numberRankColumns(record.line);
    }
  }

  void nameCandidateColumns(uint64_t row) {
    for (size_t column = 0; column < headers.size(); ++column) {
      if (roles[column] != ColumnRole::candidate) continue;
      const std::string name(trimmed(headers[column]));
      if (name.empty()) fail(row, column, "a candidate column without a name in the header");
      // emplace leaves an existing name alone and says so through second, which catches repeats.
      // candidateCount is the next free number and goes up only below, so names and numbers stay
      // in step.
      if (!candidateByName.emplace(name, source.candidateCount).second) {
        fail(row, column, "the header names candidate " + quotedText(name) + " twice");
      }
      columnCandidate[column] = source.candidateCount++;
      source.candidateNames.push_back(name);
    }
    if (source.candidateCount == 0) fail(row, SIZE_MAX, "the header names no candidate column");
  }

  // Columns read in their ranks' order; a forced layout takes the columns'
  // order, whatever their headers say.
  void numberRankColumns(uint64_t row) {
    std::vector<size_t> order;
    for (size_t column = 0; column < headers.size(); ++column) {
      if (roles[column] == ColumnRole::rank) order.push_back(column);
    }
    if (order.empty()) fail(row, SIZE_MAX, "the header names no rank column");
    if (options.layout == SheetLayout::fromHeader) {
      for (const size_t column : order) {
        if (rankColumnNumber(headers[column]) != 0) continue;
        fail(row, column,
             "neither a rank column (\"Rank 1\", \"1st choice\", \"Choice 2\", ...) nor an id or weight column "
             "(--layout rank reads every column as a rank)");
      }
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return rankColumnNumber(headers[a]) < rankColumnNumber(headers[b]);
      });
      // After the sort equal numbers are neighbours, and the stable sort keeps them in file order,
      // so the later column is the one blamed.
      for (size_t k = 1; k < order.size(); ++k) {
        if (rankColumnNumber(headers[order[k]]) == rankColumnNumber(headers[order[k - 1]])) {
          fail(row, order[k],
               "a second column for rank " + std::to_string(rankColumnNumber(headers[order[k]])) + " (column " +
                   std::to_string(order[k - 1] + 1) + " is one)");
        }
      }
    }
    // Ranks are positions, not the headers' numbers: with the columns "Rank 5" and "Rank 2", order
    // is 1, 0, so the second column gets rank 1 and the first rank 2.
    for (size_t k = 0; k < order.size(); ++k) columnRank[order[k]] = static_cast<uint32_t>(k + 1);
    columnsByRank = std::move(order);
  }

  uint32_t candidateNamed(std::string_view name) {
    // Adds the name with the next number or finds the number it already has, which is also its
    // index in candidateNames. Names are compared exactly, letter case included.
    const auto [found, added] = candidateByName.emplace(std::string(name), source.candidateCount);
    if (added) {
      ++source.candidateCount;
      source.candidateNames.emplace_back(name);
    }
    return found->second;
  }

  // A second mention lifts everyone ranked below the first up to it.
  bool rankNamed(uint32_t candidate, uint32_t rank, size_t lineStart) {
    for (size_t e = lineStart; e < source.rankedCandidates.size(); ++e) {
      if (source.rankedCandidates[e] != candidate) continue;
      const uint32_t first = source.candidateRanks[e];
      // With A, B, C, B in ranks 1 to 4, the entries hold ranks 1, 2, 3 when B returns: first is
      // 2, so C moves up to 2 and A keeps 1. No entry is added, so a candidate stays in the row
      // once. This relies on the caller going through the ranks in rising order.
      for (size_t d = lineStart; d < source.rankedCandidates.size(); ++d) {
        source.candidateRanks[d] = std::min(source.candidateRanks[d], first);
      }
      return true;
    }
    source.rankedCandidates.push_back(candidate);
    source.candidateRanks.push_back(rank);
    return false;
  }

  void readBallot(const CsvRecord& record) {
    // Extra cells are refused because roles has one entry per header column. A shorter row is
    // accepted: its absent cells rank nobody, and an absent weight counts as 1, while a weight
    // cell that is present but blank is an error.
    if (record.cellCount > headers.size()) {
      fail(record.line, SIZE_MAX,
           std::to_string(record.cellCount) + " cells, but the header names " + std::to_string(headers.size()) +
               " columns");
    }
    const size_t lineStart = source.rankedCandidates.size();
    uint64_t weight = 1;
    bool repeated = false;
    std::string_view cell;
    for (size_t k = 0; k < record.cellCount; ++k) {
      cell = trimmed(record.cells[k]);
      switch (roles[k]) {
        case ColumnRole::id:
        case ColumnRole::rank:  // below, in their ranks' order
          break;
        case ColumnRole::weight: {
          const std::optional<uint64_t> value = wholeNumber(cell, maxDataFileCount);
          if (!value) fail(record.line, k, quotedText(cell) + " is no weight (a whole number of voters)");
          weight = *value;
          break;
        }
        case ColumnRole::candidate: {
          if (cell.empty() || cell == "0" || cell == "-") break;
          const std::optional<uint64_t> rank = wholeNumber(cell, highestRank);
          if (!rank) fail(record.line, k, quotedText(cell) + " is no rank (a number from 1; blank, 0 or - for unranked)");
          source.rankedCandidates.push_back(columnCandidate[k]);
          source.candidateRanks.push_back(static_cast<uint32_t>(*rank));
          break;
        }
      }
    }
    // Rank columns in their ranks' order, so that a repeated name finds its first place.
    for (const size_t k : columnsByRank) {
      if (k >= record.cellCount) continue;
      cell = trimmed(record.cells[k]);
      if (cell.empty()) continue;
      // |= makes the call for each name; || would skip the names after the first repeat. In the
      // candidate layout columnsByRank is empty and this loop does nothing.
      repeated |= rankNamed(candidateNamed(cell), columnRank[k], lineStart);
    }
    // The increment runs only for a row with a repeat, so it counts rows and not repeats, and it
    // yields 0 just once, for the first such row.
    if (repeated && repeatedNameRows++ == 0) firstRepeatedNameRow = record.line;
    voters += weight;
    if (voters > maxDataFileCount) fail(record.line, SIZE_MAX, "more than " + std::to_string(maxDataFileCount) + " voters");
    endBallotLine(source, static_cast<uint32_t>(weight));
  }
};

}  // namespace

uint32_t rankColumnNumber(const std::string& header) {
  const std::string name = lowerCase(trimmed(header));
  const size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos) return 0;
  const size_t digitsEnd = name.find_first_not_of("0123456789", digits);
  // When the header ends in its digits, digitsEnd is npos and substr cuts the huge length down to
  // what is there.
  const std::optional<uint64_t> number = wholeNumber(name.substr(digits, digitsEnd - digits), 100000);
  if (!number || *number == 0) return 0;
  std::string before = name.substr(0, digits), after = digitsEnd == std::string::npos ? "" : name.substr(digitsEnd);
  bool ordinal = false;
  // The suffix must follow the digits directly: "2nd choice" leaves "choice", while "2 nd" leaves
  // "nd", which is no known word. It need not fit the number, so "2th" passes too.
  for (const char* suffix : {"st", "nd", "rd", "th"}) {
    if (after.rfind(suffix, 0) == 0) {
      after.erase(0, 2);
      ordinal = true;
      break;
    }
  }
  const auto word = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::strchr(" _-.:#", c) != nullptr; }),
               text.end());
    return text;
  };
  const std::string rest = word(before) + word(after);
  // Digits alone are not enough: "2nd" gives 2, but a plain "2" gives 0, and headerRole takes it
  // for a candidate.
  if (rest.empty()) return ordinal ? static_cast<uint32_t>(*number) : 0;
  for (const char* known : {"rank", "choice", "preference", "pref", "ranking"}) {
    if (rest == known) return static_cast<uint32_t>(*number);
  }
  return 0;
}

SourceElection readSheet(CharStream& stream, const std::string& fileName, const SheetOptions& options) {
  SheetReader reader(fileName, options);
  if (stream.peek() == 0xEF) {
    // Extends the window until three bytes can be compared or there are no more. A mark left in
    // place would become part of the first header, and "ID" would no longer match.
    while (stream.windowEnd() - stream.position() < 3 && !stream.windowReachesEnd() && stream.extendWindow()) {
    }
    if (std::string_view(stream.position(), static_cast<size_t>(stream.windowEnd() - stream.position()))
            .starts_with("\xEF\xBB\xBF")) {
      stream.advanceTo(stream.position() + 3, 0);
    }
  }
  const char delimiter = options.delimiter != 0 ? options.delimiter : headerDelimiter(stream);
  bool header = true;
  const std::optional<CsvFault> fault = splitCsv(stream, delimiter, [&](const CsvRecord& record) {
    if (header) {
      reader.readHeader(record);
      header = false;
    } else {
      reader.readBallot(record);
    }
  });
  // Comes before the fault, since input cut off by a read error can look like a malformed record.
  if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
  if (fault) reader.fail(fault->line, fault->column - 1, fault->what);
  if (header) throw InputError(fileName + ": no header row (the first row names the columns)");
  SourceElection& source = reader.source;
  // Only the rank layout can get here without candidates: nameCandidateColumns already refuses a
  // header that names none.
  if (source.candidateCount == 0) throw InputError(fileName + ": no row names a candidate in its rank columns");
  if (source.voterCount == 0) throw InputError(fileName + ": no ballots: no row after the header, or only rows of weight 0");
  if (reader.repeatedNameRows != 0) {
 source.warnings.push_back({"repeatedNames", reader.repeatedNameRows, reader.firstRepeatedNameRow, fileName + " row " + std::to_string(reader.firstRepeatedNameRow) + ": " +
                              std::to_string(reader.repeatedNameRows) +
                              (reader.repeatedNameRows == 1 ? " row names" : " rows name") +
                              " a candidate twice: read as a tie of that candidate and everyone ranked since its "
                              "first place, at that place"});
  }
  return std::move(source);
}
