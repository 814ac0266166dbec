// The BLT reader: a character scanner over the header, the ballots and the
// names. Line breaks carry no meaning before the names, so a ballot may run
// over several lines and only its closing 0 ends it; a file whose ballots
// lack their 0s is read once more with each line a ballot.
#include "sources/blt_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "input/input_error.h"

namespace {

constexpr uint64_t saturation = uint64_t{1} << 40;  // far beyond 32 bits, so overflow stays visible
constexpr uint32_t withdrawn = UINT32_MAX;
constexpr size_t quotedInMessage = 40;  // bytes of a name a message repeats

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80; }

struct BltNumber {
  uint64_t whole = 0;
  bool hasPoint = false;    // written with a decimal point
  bool fractional = false;  // a digit other than 0 after the point
  std::string text;         // as written, for messages
};

// A name or the title as the file writes it.
struct NameText {
  std::string text;
  uint64_t line = 0;
  bool quoted = false;
};

// Thrown past a faulty ballot while a check notes its problems.
struct SkippedBallot {};

struct BltReader {
  BltReader(CharStream& in, const std::string& name, uint64_t bytes, const BltOptions& options, bool lineMode,
            SourceProblems* problems)
      : stream(in), fileName(name), bytesAvailable(bytes), options(options), lineMode(lineMode), problems(problems) {}

  CharStream& stream;
  const std::string& fileName;
  uint64_t bytesAvailable;
  const BltOptions& options;
  const bool lineMode;             // a line break ends a ballot that has no closing 0
  SourceProblems* const problems;  // null: the first fault throws
  SourceElection source;
  uint32_t fileCandidateCount = 0;          // withdrawn ones included
  std::vector<uint32_t> electionCandidate;  // per file candidate: its number in the election, or withdrawn
  std::vector<uint64_t> ballotMarks;        // per file candidate: the serial of the last ballot that ranked it
  uint64_t ballotSerial = 0;                // every ballot read, a check's passed-over ones too
  uint32_t ballotNumber = 0;                // 1-based, the ballot being read
  uint64_t ballotLine = 0;                  // where it starts
  uint64_t faultLine = 0;                   // where the reading stopped
  bool ballotFaultOnLaterLine = false;      // a ballot failed past the line it starts on: its 0 may be missing
  uint64_t loneZeroMissingLine = 0;         // the names start here, where a ballot would

  [[noreturn]] void fail(uint64_t line, const std::string& what) {
    faultLine = line;
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    throw InputError(fileName + " line " + std::to_string(line) + ": " + what);
  }

  // A fault of one ballot: the end of a conversion, or a problem a check
  // notes before it goes on with the next line.
  [[noreturn]] void ballotFault(ProblemLines SourceProblems::*kind, uint64_t line, const std::string& what) {
    if (problems == nullptr) {
      ballotFaultOnLaterLine = line != ballotLine;
      fail(line, what);
    }
    (problems->*kind).note(line, true);
    throw SkippedBallot{};
  }

  std::string ballotName() const { return "ballot " + std::to_string(ballotNumber); }

  // A fault on a later line than the ballot's start most likely means the
  // ballot before it lacks its closing 0.
  std::string missingZeroHint(uint64_t line) const {
    if (line == ballotLine) return "";
    return " (does the ballot on line " + std::to_string(ballotLine) + " lack its closing 0?)";
  }

  // Blanks, commas, line breaks (unless `toLineBreak`) and "#" comments up
  // to the end of their line.
  void skipSpace(bool toLineBreak = false) {
    for (;;) {
      const int c = stream.peek();
      if (c == '\n' && toLineBreak) return;
      if (isWhiteSpace(c) || c == ',') {
        stream.get();
      } else if (c == '#') {
        while (stream.peek() != CharStream::end && stream.peek() != '\n') stream.get();
      } else {
        return;
      }
    }
  }
  // Inside a ballot a line break is its end when the file's ballots lack their 0s.
  void skipBallotSpace() { skipSpace(lineMode); }

  // At a digit: digits, then an optional decimal point and digits.
  BltNumber readNumber() {
    BltNumber number;
    while (isDigit(stream.peek())) {
      const int c = stream.get();
      number.whole = number.whole * 10 + static_cast<uint64_t>(c - '0');
      if (number.whole > saturation) number.whole = saturation;
      if (number.text.size() < 24) number.text.push_back(static_cast<char>(c));
    }
    if (stream.peek() == '.') {
      number.hasPoint = true;
      number.text.push_back(static_cast<char>(stream.get()));
      while (isDigit(stream.peek())) {
        const int c = stream.get();
        number.fractional = number.fractional || c != '0';
        if (number.text.size() < 24) number.text.push_back(static_cast<char>(c));
      }
    }
    return number;
  }

  uint32_t readHeaderCount(const char* what, uint64_t& line) {
    skipSpace();
    line = stream.line();
    const int c = stream.peek();
    if (!isDigit(c)) fail(line, std::string("the header lacks ") + what + ": found " + describeChar(c));
    const BltNumber number = readNumber();
    if (number.hasPoint) fail(line, std::string(what) + " must be a whole number, not " + number.text);
    if (number.whole == 0) fail(line, std::string(what) + " must be at least 1");
    if (number.whole > maxDataFileCount) fail(line, std::string(what) + " " + number.text + " is out of range");
    return static_cast<uint32_t>(number.whole);
  }

  void readHeader() {
    uint64_t line = 0;
    const uint32_t candidates = readHeaderCount("the number of candidates", line);
    source.seatCount = readHeaderCount("the number of seats", source.seatLine);
    // Every candidate needs a name of at least two characters: one and a line break.
    if (!countFitsFile(candidates, bytesAvailable, 2)) {
      fail(line, std::to_string(candidates) + " candidates need more names than the file can hold");
    }
    fileCandidateCount = candidates;
    electionCandidate.assign(candidates, 0);
    ballotMarks.assign(candidates, 0);
  }

  // Candidate numbers are whole numbers from 1 to the candidate count.
  uint32_t checkWithdrawn(const BltNumber& number, uint64_t line) {
    if (number.hasPoint) {
      fail(line, "the list of withdrawn candidates has the candidate number " + number.text +
                     ", which is not a whole number");
    }
    if (number.whole == 0 || number.whole > fileCandidateCount) {
      fail(line, "the list of withdrawn candidates names candidate " + number.text + ", but the file has " +
                     std::to_string(fileCandidateCount) + " candidates");
    }
    return static_cast<uint32_t>(number.whole - 1);
  }

  // The withdrawn candidates leave the election before any ballot is read;
  // the others are numbered anew in the file's order.
  void readWithdrawn() {
    uint64_t lastLine = 0;
    for (;;) {
      skipSpace();
      if (stream.peek() != '-') break;
      lastLine = stream.line();
      stream.get();
      if (!isDigit(stream.peek())) {
        fail(lastLine, "'-' before the first ballot: a withdrawn candidate is written as a negative number such as -2");
      }
      const uint32_t candidate = checkWithdrawn(readNumber(), lastLine);
      if (electionCandidate[candidate] == withdrawn) {
        fail(lastLine, "candidate " + std::to_string(candidate + 1) + " is withdrawn twice");
      }
      electionCandidate[candidate] = withdrawn;
    }
    for (uint32_t& c : electionCandidate) {
      if (c != withdrawn) c = source.candidateCount++;
    }
    if (source.candidateCount == 0) {
      fail(lastLine, "every candidate is withdrawn, so the election has no candidates left");
    }
  }

  // "(...)" before a ballot's weight names the ballot; it has no effect.
  void skipBallotIdentifier() {
    const uint64_t line = stream.line();
    stream.get();
    for (int c = stream.peek(); c != ')'; c = stream.peek()) {
      if (c == '\n' || c == CharStream::end) {
        ballotFault(&SourceProblems::unreadableRows, line, "the ballot identifier opened here is not closed on its line");
      }
      stream.get();
    }
    stream.get();
  }

  // A check goes on after a faulty ballot with the next line.
  void passOverBallot() {
    source.rankedCandidates.resize(source.ballotStarts.back());
    source.candidateRanks.resize(source.ballotStarts.back());
    while (stream.peek() != CharStream::end && stream.get() != '\n') {
    }
  }

  // Reads the ballots up to the lone 0 that closes them, or up to the names
  // when a file leaves the 0 out.
  void readBallots() {
    for (;;) {
      skipSpace();
      ballotNumber = static_cast<uint32_t>(source.ballotWeights.size() + 1);
      ++ballotSerial;
      ballotLine = stream.line();
      const int c = stream.peek();
      if (c == CharStream::end) {
        fail(stream.lastLine(), source.voterCount == 0 ? "the file ends before its first ballot"
                                                        : "the file ends after the ballots, before the candidates' names");
      }
      if (c == '"' || isLetter(c)) {
        if (source.voterCount == 0) fail(ballotLine, "the file holds no ballots: " + describeChar(c) + " stands where the first ballot should start");
        loneZeroMissingLine = ballotLine;
        return;
      }
      try {
        if (!readBallot()) return;
      } catch (const SkippedBallot&) {
        passOverBallot();
      }
    }
  }

  // One ballot; false at the lone 0.
  bool readBallot() {
    int c = stream.peek();
    if (c == '(') {
      skipBallotIdentifier();
      skipBallotSpace();
      c = stream.peek();
    }
    const uint64_t line = stream.line();
    if (c == '-') {
      stream.get();
      if (isDigit(stream.peek())) {
        ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has the negative weight -" + readNumber().text);
      }
    }
    if (!isDigit(c)) {
      ballotFault(&SourceProblems::unreadableRows, line,
                  ballotName() + " starts with " + describeChar(c) + " where its weight should stand");
    }
    const BltNumber weight = readNumber();
    if (weight.fractional) {
      ballotFault(&SourceProblems::unreadableRows, line,
                  ballotName() + " has the fractional weight " + weight.text +
                      ", which cannot be expanded into whole ballots");
    }
    if (weight.whole == 0) {
      if (source.voterCount == 0 && (problems == nullptr || problems->unreadableRows.count == 0)) {
        fail(line, "the file holds no ballots");
      }
      return false;
    }
    if (weight.whole > maxDataFileCount - source.voterCount) {
      fail(line, "the ballots add up to more than " + std::to_string(maxDataFileCount) +
                     " voters, more than a data file can hold");
    }
    const size_t first = source.rankedCandidates.size();
    readPreferences();
    if (problems != nullptr && source.rankedCandidates.size() == first) problems->blankBallots.note(line, false);
    endBallotLine(source, static_cast<uint32_t>(weight.whole));
    return true;
  }

  void addCandidate(const BltNumber& number, uint64_t line, uint32_t rank) {
    if (number.hasPoint) {
      ballotFault(&SourceProblems::unreadableRows, line,
                  ballotName() + " has the candidate number " + number.text + ", which is not a whole number");
    }
    if (number.whole == 0 || number.whole > fileCandidateCount) {
      ballotFault(&SourceProblems::unknownNames, line,
                  ballotName() + " names candidate " + number.text + ", but the file has " +
                      std::to_string(fileCandidateCount) + " candidates");
    }
    const uint32_t candidate = static_cast<uint32_t>(number.whole - 1);
    if (ballotMarks[candidate] == ballotSerial) {
      ballotFault(&SourceProblems::rankedTwice, line,
                  ballotName() + " ranks candidate " + std::to_string(candidate + 1) + " twice" + missingZeroHint(line));
    }
    ballotMarks[candidate] = ballotSerial;
    // A withdrawn candidate drops out of the ballot; the rank it took keeps
    // the others in their order.
    if (electionCandidate[candidate] == withdrawn) return;
    source.rankedCandidates.push_back(electionCandidate[candidate]);
    source.candidateRanks.push_back(rank);
  }

  // Rank numbers are signed 32-bit in a data file too; only skipped ranks
  // could ever take them that far.
  uint32_t nextRank(uint32_t rank, uint64_t line) {
    if (rank == maxDataFileCount) {
      ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has more ranks than a data file can hold");
    }
    return rank + 1;
  }

  // The preferences after the weight, up to the closing 0. Every number,
  // group and "-" takes the next rank; "=" puts the next one on the same rank.
  void readPreferences() {
    uint32_t rank = 0;
    bool joining = false;  // the last thing read was "="
    for (;;) {
      skipBallotSpace();
      const uint64_t line = stream.line();
      const int c = stream.peek();
      if (c == CharStream::end && !lineMode) {
        fail(stream.lastLine(), "the file ends inside " + ballotName() + ", which has no closing 0");
      }
      if (c == '"' && !lineMode) {
        ballotFaultOnLaterLine = line != ballotLine;
        fail(line, ballotName() + " has no closing 0 before the quoted names start");
      }
      if (isDigit(c)) {
        const BltNumber number = readNumber();
        if (number.whole == 0 && !number.hasPoint) {
          if (joining) ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has '=' with no candidate after it");
          return;
        }
        if (!joining) rank = nextRank(rank, line);
        addCandidate(number, line, rank);
      } else if (c == '(') {
        if (!joining) rank = nextRank(rank, line);
        readGroup(rank);
      } else if (c == '-') {
        stream.get();
        if (isDigit(stream.peek())) {
          ballotFault(&SourceProblems::unreadableRows, line,
                      ballotName() + " names the negative candidate number -" + readNumber().text);
        }
        if (joining) ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has '=' before '-', a skipped rank");
        if (problems != nullptr) problems->skippedRanks.note(line, false);
        rank = nextRank(rank, line);
        continue;  // nothing joins a skipped rank
      } else if (c == '=') {
        ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has '=' with no candidate before it");
      } else if (lineMode && (c == '\n' || c == CharStream::end)) {
        if (joining) ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has '=' with no candidate after it");
        stream.get();
        return;
      } else {
        ballotFault(&SourceProblems::unreadableRows, line,
                    ballotName() + " has " + describeChar(c) + " where a candidate number should stand" +
                        missingZeroHint(line));
      }
      skipBallotSpace();
      joining = stream.peek() == '=';
      if (joining) stream.get();
    }
  }

  // "(2 3)": everyone inside shares one rank.
  void readGroup(uint32_t rank) {
    const uint64_t openLine = stream.line();
    stream.get();
    bool empty = true;
    for (;;) {
      skipBallotSpace();
      const uint64_t line = stream.line();
      const int c = stream.peek();
      if (c == ')') {
        stream.get();
        if (empty) ballotFault(&SourceProblems::unreadableRows, line, ballotName() + " has an empty group \"()\"");
        return;
      }
      if (c == '=') {
        stream.get();
        continue;
      }
      if (c == CharStream::end) {
        fail(stream.lastLine(), ballotName() + " has the end of the file inside the group opened on line " +
                                    std::to_string(openLine) + ", which is not closed");
      }
      if (!isDigit(c)) {
        ballotFault(&SourceProblems::unreadableRows, line,
                    ballotName() + " has " + describeChar(c) + " inside the group opened on line " +
                        std::to_string(openLine) + ", which is not closed");
      }
      const BltNumber number = readNumber();
      if (number.whole == 0 && !number.hasPoint) {
        ballotFault(&SourceProblems::unreadableRows, line,
                    ballotName() + " ends with 0 inside the group opened on line " + std::to_string(openLine) +
                        ", which is not closed");
      }
      addCandidate(number, line, rank);
      empty = false;
    }
  }

  // What the text at `index` after the ballots stands for.
  std::string textName(size_t index) const {
    const size_t titleIndex = options.titleFirst ? 0 : fileCandidateCount;
    if (index == titleIndex) return "the title";
    if (index > fileCandidateCount) return "a text after the title";
    return "the name of candidate " + std::to_string(options.titleFirst ? index : index + 1);
  }

  // In double quotes, where "" stands for one quote, or unquoted to the end of its line.
  NameText readText(size_t index) {
    NameText item;
    item.line = stream.line();
    if (stream.peek() == '"') {
      item.quoted = true;
      stream.get();
      for (;;) {
        const int d = stream.get();
        if (d == CharStream::end) fail(item.line, textName(index) + " opened here is never closed by a '\"'");
        if (d == '"') {
          if (stream.peek() != '"') break;
          stream.get();
        }
        item.text.push_back(static_cast<char>(d));
      }
      return item;
    }
    for (int d = stream.peek(); d != CharStream::end && d != '\n'; d = stream.peek()) {
      item.text.push_back(static_cast<char>(stream.get()));
    }
    while (!item.text.empty() && (item.text.back() == '\r' || item.text.back() == ' ' || item.text.back() == '\t')) {
      item.text.pop_back();
    }
    return item;
  }

  std::string needed() const {
    const std::string names = std::to_string(fileCandidateCount) + " candidate names";
    return options.titleFirst ? "the title and then " + names : names + " and then the title";
  }

  // One text quoted or unquoted unlike all the others, standing where the
  // other order puts the title, is most likely the title in the wrong place.
  void checkOrder(const std::vector<NameText>& texts) {
    size_t quoted = 0;
    for (const NameText& t : texts) quoted += t.quoted;
    if (texts.size() < 3 || (quoted != 1 && quoted != texts.size() - 1)) return;
    const bool oddQuoted = quoted == 1;
    const size_t otherTitle = options.titleFirst ? texts.size() - 1 : 0;
    // An empty name has to be quoted, so it tells nothing.
    if (texts[otherTitle].quoted != oddQuoted || texts[otherTitle].text.empty()) return;
    const std::string kind = oddQuoted ? "in double quotes" : "unquoted";
    if (options.titleFirst) {
      fail(texts[otherTitle].line, "the last text, " + quotedText(texts[otherTitle].text.substr(0, quotedInMessage)) +
                                       ", is " + kind + " and the names are not, as a title written after the names "
                                       "would be: without --title-first the title is read after the names");
    }
    fail(texts[0].line, "the first text after the ballots, " + quotedText(texts[0].text.substr(0, quotedInMessage)) +
                            ", is " + kind + " and the names after it are not, as a title written before the names "
                            "would be: give --title-first to read the title first");
  }

  void readNames() {
    std::vector<NameText> texts;
    for (;;) {
      skipSpace();
      if (stream.peek() == CharStream::end) break;
      texts.push_back(readText(texts.size()));
    }
    const size_t expected = size_t{fileCandidateCount} + 1;
    const std::string loneZero =
        loneZeroMissingLine == 0 ? ""
                                 : " (the ballots end on line " + std::to_string(loneZeroMissingLine) +
                                       " without the lone 0 that closes them)";
    if (texts.size() < expected) {
      fail(stream.lastLine(), "the file ends before " + textName(texts.size()) + " (too few names: " + needed() +
                                  " are needed; " + std::to_string(texts.size()) + " follow the ballots)" + loneZero);
    }
    if (texts.size() > expected) {
      fail(texts[expected].line, quotedText(texts[expected].text.substr(0, quotedInMessage)) +
                                     " follows the title: " + std::to_string(texts.size()) +
                                     " names and titles follow the ballots, where " + needed() + " are wanted" +
                                     loneZero);
    }
    checkOrder(texts);
    SourceWarning recoded{"windows1252", 0, 0, ""};
    for (NameText& t : texts) {
      if (!textAsUtf8(t.text) && recoded.count++ == 0) recoded.firstLine = t.line;
    }
    if (recoded.count > 0) {
      recoded.message = fileName + " line " + std::to_string(recoded.firstLine) + ": " +
                        std::to_string(recoded.count) + (recoded.count == 1 ? " name is" : " names are") +
                        " not UTF-8 and " + (recoded.count == 1 ? "was" : "were") + " read as Windows-1252";
      source.warnings.push_back(recoded);
    }
    const size_t titleIndex = options.titleFirst ? 0 : fileCandidateCount;
    source.title = std::move(texts[titleIndex].text);
    source.candidateNames.reserve(source.candidateCount);
    for (uint32_t c = 0; c < fileCandidateCount; ++c) {
      std::string& name = texts[options.titleFirst ? c + 1 : c].text;
      (electionCandidate[c] == withdrawn ? source.withdrawnNames : source.candidateNames).push_back(std::move(name));
    }
  }

  void read() {
    readHeader();
    readWithdrawn();
    readBallots();
    readNames();
  }
};

// The Windows-1252 characters of the bytes 0x80 to 0x9F; the five it leaves
// undefined stay the control characters Latin-1 has there.
constexpr uint16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t least = 0, value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, least = 0x80, value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, least = 0x800, value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, least = 0x10000, value = c & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = value << 6 | (d & 0x3Fu);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool textAsUtf8(std::string& text) {
  if (isUtf8(text)) return true;
  std::string out;
  out.reserve(text.size() * 2);
  for (const char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    appendUtf8(out, c >= 0x80 && c < 0xA0 ? windows1252High[c - 0x80] : c);
  }
  text = std::move(out);
  return false;
}

SourceElection readBlt(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable,
                       const BltOptions& options, SourceProblems* problems) {
  // The whole file in memory, so that a file whose ballots lack their 0s can
  // be read again with each line one ballot.
  const uint64_t firstLine = stream.line();
  const bool afterLineBreak = stream.lastLine() != firstLine;
  std::string held;
  std::string_view text(stream.position(), static_cast<size_t>(stream.windowEnd() - stream.position()));
  if (!stream.inMemory()) {
    if (bytesAvailable < held.max_size()) held.reserve(static_cast<size_t>(bytesAvailable));
    while (stream.peek() != CharStream::end) {
      held.append(stream.position(), stream.windowEnd());
      stream.advanceTo(stream.windowEnd(), 0);  // the stream's lines are counted no more
    }
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    text = held;
  }

  // A line break ends every ballot only when the ballots, read as running
  // over lines, fail past a line break; of two failed readings the one that
  // got further says what is wrong.
  bool lineMode = false;
  {
    CharStream in(text, firstLine, afterLineBreak);
    BltReader strict(in, fileName, bytesAvailable, options, false, nullptr);
    try {
      strict.read();
      if (problems == nullptr) return std::move(strict.source);
    } catch (const InputError& strictError) {
      if (!strict.ballotFaultOnLaterLine) {
        if (problems == nullptr) throw;
      } else {
        CharStream again(text, firstLine, afterLineBreak);
        BltReader byLine(again, fileName, bytesAvailable, options, true, nullptr);
        try {
          byLine.read();
          if (problems == nullptr) return std::move(byLine.source);
          lineMode = true;
        } catch (const InputError&) {
          if (problems == nullptr) {
            if (byLine.faultLine > strict.faultLine) throw;
            throw strictError;
          }
          lineMode = byLine.faultLine > strict.faultLine;
        }
      }
    }
  }
  // A check reads the file once more as the conversion would, noting every
  // faulty ballot and going on past it.
  CharStream in(text, firstLine, afterLineBreak);
  BltReader reader(in, fileName, bytesAvailable, options, lineMode, problems);
  try {
    reader.read();
  } catch (const InputError& e) {
    problems->fatal = e.what();
  }
  return std::move(reader.source);
}
