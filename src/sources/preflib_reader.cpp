// The PrefLib reader: line by line, the header first, then one weighted
// order per data line.
#include "sources/preflib_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "input/input_error.h"

namespace {

// Turns a ranking file's text into a SourceElection and stops with an InputError at the first
// fault. run() drives it: lines starting with "#" collect counts, names and the data type; the
// first other line that is not blank triggers finishHeader, which fixes the candidate count and
// sizes lineMarks; only then can readDataLine check and append orders. finishData last compares
// the declared totals with what was read. The orders of all lines share two parallel arrays in
// source, and endBallotLine closes each line's part of them.
constexpr uint64_t saturation = uint64_t{1} << 40;  // far beyond 32 bits, so overflow stays visible

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isWhiteSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// All of `text` as a whole number, saturating; empty if it is anything else.
std::optional<uint64_t> wholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    // The clamp keeps value at or below 2^40, so the next value * 10 stays far inside 64 bits.
    // Once there, further digits leave it at 2^40.
    value = std::min(value * 10 + static_cast<uint64_t>(c - '0'), saturation);
  }
  return value;
}

struct DeclaredCount {
  uint64_t value = 0;   // saturated as wholeNumber saturates
  std::string written;  // the digits as the file wrote them, for messages
  uint64_t line = 0;    // 0: not declared
};

struct NamedAlternative {
  uint64_t number;
  std::string name;
  uint64_t line;
};

struct PreflibReader {
  PreflibReader(CharStream& in, const std::string& name, std::string_view typeFromName)
      : stream(in), fileName(name), dataType(typeFromName) {}

  CharStream& stream;
  const std::string& fileName;
  std::string dataType;  // soc, soi, toc, toi or empty: nothing known
  uint64_t dataTypeLine = 0;
  SourceElection source;
  DeclaredCount alternatives, voters, uniqueOrders;
  std::vector<NamedAlternative> names;
  std::vector<uint32_t> lineMarks;  // per alternative: the number of the last data line that ranked it
  uint32_t dataLineCount = 0;

  [[noreturn]] void fail(uint64_t line, const std::string& what) const {
    // A read error can cut a line short and make it look malformed, so it is reported in place of
    // the format fault.
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    throw InputError(fileName + " line " + std::to_string(line) + ": " + what);
  }

  // Names the strict types instead of the tied ones, so that an empty type, where nothing is
  // known, allows ties; needsCompleteOrders likewise lets it have incomplete orders.
  bool allowsTies() const { return dataType != "soc" && dataType != "soi"; }
  bool needsCompleteOrders() const { return dataType == "soc" || dataType == "toc"; }

  // One line without its line break (and a carriage return before it);
  // false at the end of the file.
  bool readLine(std::string& text, uint64_t& line) {
    text.clear();
    line = stream.line();
    int c = stream.get();
    // Only an end met before any character ends the file: a last line without a line break still
    // comes back as a line.
    if (c == CharStream::end) return false;
    for (; c != CharStream::end && c != '\n'; c = stream.get()) text.push_back(static_cast<char>(c));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
  }

  void run() {
    std::string text;
    uint64_t line = 0;
    bool inData = false;
    while (readLine(text, line)) {
      const std::string_view content = trim(text);
      if (content.empty()) continue;
      if (content.front() == '#') {
        if (inData) fail(line, "a \"#\" header line after the first data line");
        readHeaderLine(content.substr(1), line);
        continue;
      }
      // Runs once, at the first data line: readAlternative needs the candidate count and lineMarks
      // that finishHeader sets.
      if (!inData) finishHeader(line);
      inData = true;
      readDataLine(content, line);
    }
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    // Without data lines the header is still checked first, so a missing count or name is reported
    // before finishData's complaint about missing data.
    if (!inData) finishHeader(stream.lastLine());
    finishData();
  }

  void declare(DeclaredCount& count, const std::string& key, std::string_view value, uint64_t line) {
    const std::optional<uint64_t> number = wholeNumber(value);
    if (!number) fail(line, "\"" + key + "\" must be a whole number, not " + quotedText(value));
    if (count.line != 0) fail(line, "\"" + key + "\" is given twice, first on line " + std::to_string(count.line));
    count.value = *number;
    count.written = std::string(value);
    count.line = line;
  }

  // "KEY: value" after the "#"; lines without a colon are comments, and
  // keys this reader has no use for are skipped.
  void readHeaderLine(std::string_view content, uint64_t line) {
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view rawKey = trim(content.substr(0, colon));
    const std::string key = upperCase(rawKey);
    const std::string_view value = trim(content.substr(colon + 1));
    static constexpr std::string_view namePrefix = "ALTERNATIVE NAME ";
    if (key == "NUMBER ALTERNATIVES") {
      declare(alternatives, key, value, line);
    } else if (key == "NUMBER VOTERS") {
      declare(voters, key, value, line);
    } else if (key == "NUMBER UNIQUE ORDERS") {
      declare(uniqueOrders, key, value, line);
    } else if (key == "TITLE") {
      source.title = std::string(value);
    } else if (key == "DATA TYPE") {
      dataType = lowerCase(value);
      dataTypeLine = line;
      if (dataType != "soc" && dataType != "soi" && dataType != "toc" && dataType != "toi") {
        fail(line, "data type " + quotedText(value) +
                       " is not an ordinal format this program reads (soc, soi, toc, toi)");
      }
    } else if (key.starts_with(namePrefix)) {
      // upperCase keeps the length, so the prefix found in key can be cut off rawKey by the same
      // count: "Alternative Name 12" leaves "12".
      const std::string_view digits = trim(rawKey.substr(namePrefix.size()));
      const std::optional<uint64_t> number = wholeNumber(digits);
      if (!number || *number == 0) {
        fail(line, "\"ALTERNATIVE NAME\" needs an alternative number from 1, not " + quotedText(digits));
      }
      // The upper range is left to finishHeader, since names may come before the line that gives
      // the number of alternatives.
      names.push_back({*number, std::string(value), line});
    }
  }

  // The header is complete: the alternatives and their names must agree.
  void finishHeader(uint64_t line) {
    if (alternatives.line == 0) fail(line, "the header has no \"# NUMBER ALTERNATIVES\" line before the data");
    const uint64_t count = alternatives.value;
    if (count == 0) fail(alternatives.line, "\"NUMBER ALTERNATIVES\" must be at least 1");
    if (count > maxDataFileCount) {
      fail(alternatives.line, "\"NUMBER ALTERNATIVES\" " + alternatives.written + " is out of range");
    }
    // Sorting brings repeats side by side and makes gaps easy to find; being stable, it keeps
    // repeats in file order, so names[i - 1] is the one given earlier.
    std::stable_sort(names.begin(), names.end(),
                     [](const NamedAlternative& a, const NamedAlternative& b) { return a.number < b.number; });
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i].number > count) {
        fail(names[i].line, "a name for alternative " + std::to_string(names[i].number) + ", but the file has " +
                                std::to_string(count) + " alternatives");
      }
      if (i > 0 && names[i].number == names[i - 1].number) {
        fail(names[i].line, "alternative " + std::to_string(names[i].number) + " is named twice, first on line " +
                                std::to_string(names[i - 1].line));
      }
    }
    // Sorted, within range and without repeats: whatever is short is a gap.
    if (names.size() < count) {
      // Finds the first gap. With names for 1, 2 and 4 of 4 alternatives, position 2 holds 4
      // instead of 3, so missing stops at 3. With only 1 and 2 named it runs off the list and
      // stops at 3 as well.
      uint64_t missing = 1;
      while (missing <= names.size() && names[missing - 1].number == missing) ++missing;
      fail(line, "too few names: the header names " + std::to_string(names.size()) + " of the " +
                     std::to_string(count) + " alternatives, and alternative " + std::to_string(missing) +
                     " has no \"# ALTERNATIVE NAME " + std::to_string(missing) + "\" line");
    }
    source.candidateCount = static_cast<uint32_t>(count);
    source.candidateNames.reserve(count);
    // names now holds exactly 1 to count in order, so the name of alternative n lands at index n -
    // 1, the candidate number readAlternative gives it.
    for (NamedAlternative& named : names) source.candidateNames.push_back(std::move(named.name));
    names.clear();
    lineMarks.assign(count, 0);
  }

  static std::string describeAt(std::string_view text, size_t p) {
    return p < text.size() ? describeChar(static_cast<unsigned char>(text[p])) : "the end of the line";
  }

  void skipBlanks(std::string_view text, size_t& p) const {
    while (p < text.size() && isBlank(text[p])) ++p;
  }

  void readAlternative(std::string_view text, size_t& p, uint64_t line, uint32_t rank) {
    const size_t start = p;
    while (p < text.size() && isDigit(text[p])) ++p;
    const std::string_view digits = text.substr(start, p - start);
    if (digits.empty()) fail(line, "expected an alternative number, found " + describeAt(text, p));
    // digits holds at least one digit and nothing else, so the optional has a value; an overlong
    // number arrives clamped and fails the range check below.
    const uint64_t number = *wholeNumber(digits);
    if (number == 0 || number > source.candidateCount) {
      fail(line, "names alternative " + std::string(digits) + ", but the file has " +
                     std::to_string(source.candidateCount) + " alternatives");
    }
    const uint32_t candidate = static_cast<uint32_t>(number - 1);
    // dataLineCount goes up only when a line is finished, so + 1 is the current line's own number:
    // on the third data line the marks are 3. Marks left by earlier lines are smaller, which
    // spares clearing lineMarks between lines.
    if (lineMarks[candidate] == dataLineCount + 1) fail(line, "ranks alternative " + std::string(digits) + " twice");
    lineMarks[candidate] = dataLineCount + 1;
    source.rankedCandidates.push_back(candidate);
    source.candidateRanks.push_back(rank);
  }

  // The rank goes up by one per entry outside braces, however many alternatives a tie holds. "5:
  // 1,{4,3},2" appends candidates 0, 3, 2, 1 with ranks 1, 2, 2, 3 for 5 voters. "5:" alone
  // appends nothing, which passes unless the type needs complete orders.
  void readDataLine(std::string_view text, uint64_t line) {
    size_t p = 0;
    while (p < text.size() && isDigit(text[p])) ++p;
    if (p == 0) fail(line, "a data line starts with a voter count, not with " + describeAt(text, 0));
    const uint64_t count = *wholeNumber(text.substr(0, p));
    skipBlanks(text, p);
    if (p == text.size() || text[p] != ':') {
      fail(line, "expected ':' after the voter count, found " + describeAt(text, p));
    }
    ++p;
    if (count == 0) fail(line, "a data line with 0 voters");
    if (count > maxDataFileCount - source.voterCount) {
      fail(line, "the data lines add up to more than " + std::to_string(maxDataFileCount) +
                     " voters, more than a data file can hold");
    }
    const size_t firstEntry = source.rankedCandidates.size();
    uint32_t rank = 0;
    bool tied = false;
    skipBlanks(text, p);
    while (p < text.size()) {
      ++rank;
      if (text[p] == '{') {
        ++p;
        uint32_t members = 0;
        for (;;) {
          skipBlanks(text, p);
          if (p == text.size()) fail(line, "the tie opened with '{' is not closed");
          if (text[p] == '}') break;
          // A comma is required from the second member on, and a number must follow it: "{1,}"
          // fails in readAlternative at the brace.
          if (members > 0) {
            if (text[p] != ',') fail(line, "expected ',' or '}' inside a tie, found " + describeAt(text, p));
            ++p;
            skipBlanks(text, p);
          }
          readAlternative(text, p, line, rank);
          ++members;
        }
        if (members == 0) fail(line, "an empty tie \"{}\"");
        ++p;
        // Braces around a single alternative are no tie, so "{4}" is accepted in a strict file.
        tied = tied || members > 1;
      } else {
        readAlternative(text, p, line, rank);
      }
      skipBlanks(text, p);
      if (p == text.size()) break;
      if (text[p] != ',') fail(line, "expected ',' between ranks, found " + describeAt(text, p));
      ++p;
      skipBlanks(text, p);
      if (p == text.size()) fail(line, "the order ends with ','");
    }
    const size_t listed = source.rankedCandidates.size() - firstEntry;
    if (tied && !allowsTies()) fail(line, "a tie in a " + dataType + " file, whose orders are strict" + typeSource());
    // Repeats were refused while reading, so listed counts distinct alternatives and comparing it
    // with candidateCount is enough to tell a complete order.
    if (needsCompleteOrders() && listed < source.candidateCount) {
      fail(line, "the order lists " + std::to_string(listed) + " of the " + std::to_string(source.candidateCount) +
                     " alternatives, but a " + dataType + " file's orders are complete" + typeSource());
    }
    ++dataLineCount;
    endBallotLine(source, static_cast<uint32_t>(count));
  }

  std::string typeSource() const {
    // Used only by the type checks, which an unknown type passes; without a DATA TYPE line the
    // type in force is therefore the one from the file name.
    return dataTypeLine != 0 ? " (data type on line " + std::to_string(dataTypeLine) + ")" : " (by its extension)";
  }

  void finishData() {
    if (dataLineCount == 0) fail(stream.lastLine(), "the file holds no data lines");
    // Both totals are optional and checked only when declared. Data lines "3: ..." and "2: ..."
    // need a voter total of 5 here and 2 unique orders below. The message points at the declaring
    // line.
    if (voters.line != 0 && voters.value != source.voterCount) {
      fail(voters.line, "\"NUMBER VOTERS\" is " + voters.written + ", but the data lines count " +
                            std::to_string(source.voterCount) + " voters");
    }
    if (uniqueOrders.line != 0 && uniqueOrders.value != dataLineCount) {
      fail(uniqueOrders.line, "\"NUMBER UNIQUE ORDERS\" is " + uniqueOrders.written +
                                  ", but the file has " + std::to_string(dataLineCount) + " data lines");
    }
  }
};

}  // namespace

SourceElection readPreflib(CharStream& stream, const std::string& fileName, std::string_view typeFromName) {
  PreflibReader reader(stream, fileName, typeFromName);
  reader.run();
  // reader.source is a member, not a local variable, so without the move the return would copy it.
  return std::move(reader.source);
}
