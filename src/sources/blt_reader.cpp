// The BLT reader: a character scanner over the header, the ballots and the
// quoted names. Line breaks carry no meaning before the names, so a ballot
// may run over several lines and only its closing 0 ends it.
#include "sources/blt_reader.h"

#include <cerrno>
#include <cstring>

#include "input/input_error.h"

namespace {

constexpr uint64_t saturation = uint64_t{1} << 40;  // far beyond 32 bits, so overflow stays visible
constexpr uint32_t withdrawn = UINT32_MAX;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

struct BltNumber {
  uint64_t whole = 0;
  bool hasPoint = false;    // written with a decimal point
  bool fractional = false;  // a digit other than 0 after the point
  std::string text;         // as written, for messages
};

struct BltReader {
  BltReader(CharStream& in, const std::string& name, uint64_t bytes)
      : stream(in), fileName(name), bytesAvailable(bytes) {}

  CharStream& stream;
  const std::string& fileName;
  uint64_t bytesAvailable;
  SourceElection source;
  uint32_t fileCandidateCount = 0;          // withdrawn ones included
  std::vector<uint32_t> electionCandidate;  // per file candidate: its number in the election, or withdrawn
  std::vector<uint32_t> ballotMarks;        // per file candidate: the number of the last ballot that ranked it
  uint32_t ballotNumber = 0;                // 1-based, the ballot being read
  uint64_t ballotLine = 0;                  // where it starts

  [[noreturn]] void fail(uint64_t line, const std::string& what) const {
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    throw InputError(fileName + " line " + std::to_string(line) + ": " + what);
  }

  std::string ballotName() const { return "ballot " + std::to_string(ballotNumber); }

  // A fault on a later line than the ballot's start most likely means the
  // ballot before it lacks its closing 0.
  std::string missingZeroHint(uint64_t line) const {
    if (line == ballotLine) return "";
    return " (does the ballot on line " + std::to_string(ballotLine) + " lack its closing 0?)";
  }

  // Blanks, line breaks and "#" comments up to the end of their line.
  void skipSpace() {
    for (;;) {
      const int c = stream.peek();
      if (isWhiteSpace(c)) {
        stream.get();
      } else if (c == '#') {
        while (stream.peek() != CharStream::end && stream.peek() != '\n') stream.get();
      } else {
        return;
      }
    }
  }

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
    // Every candidate needs a quoted name of at least two characters.
    if (!countFitsFile(candidates, bytesAvailable, 2)) {
      fail(line, std::to_string(candidates) + " candidates need more names than the file can hold");
    }
    fileCandidateCount = candidates;
    electionCandidate.assign(candidates, 0);
    ballotMarks.assign(candidates, 0);
  }

  // Candidate numbers are whole numbers from 1 to the candidate count.
  uint32_t checkCandidate(const BltNumber& number, uint64_t line, const std::string& where) const {
    if (number.hasPoint) {
      fail(line, where + " has the candidate number " + number.text + ", which is not a whole number");
    }
    if (number.whole == 0 || number.whole > fileCandidateCount) {
      fail(line, where + " names candidate " + number.text + ", but the file has " +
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
      const uint32_t candidate = checkCandidate(readNumber(), lastLine, "the list of withdrawn candidates");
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
    for (int c = stream.get(); c != ')'; c = stream.get()) {
      if (c == '\n' || c == CharStream::end) fail(line, "the ballot identifier opened here is not closed on its line");
    }
  }

  // Reads the ballots up to the lone 0 that closes them.
  void readBallots() {
    for (;;) {
      skipSpace();
      ballotNumber = static_cast<uint32_t>(source.ballotWeights.size() + 1);
      ballotLine = stream.line();
      int c = stream.peek();
      if (c == CharStream::end) fail(stream.lastLine(), "the file ends before the lone 0 that closes the ballots");
      if (c == '"') {
        fail(ballotLine,
             "a quoted name stands where a ballot should start: the lone 0 that closes the ballots is missing");
      }
      if (c == '(') {
        skipBallotIdentifier();
        skipSpace();
        c = stream.peek();
      }
      const uint64_t line = stream.line();
      if (c == '-') {
        stream.get();
        if (isDigit(stream.peek())) fail(line, ballotName() + " has the negative weight -" + readNumber().text);
      }
      if (!isDigit(c)) fail(line, ballotName() + " starts with " + describeChar(c) + " where its weight should stand");
      const BltNumber weight = readNumber();
      if (weight.fractional) {
        fail(line, ballotName() + " has the fractional weight " + weight.text +
                       ", which cannot be expanded into whole ballots");
      }
      if (weight.whole == 0) {
        if (source.voterCount == 0) fail(line, "the file holds no ballots");
        return;
      }
      if (weight.whole > maxDataFileCount - source.voterCount) {
        fail(line, "the ballots add up to more than " + std::to_string(maxDataFileCount) +
                       " voters, more than a data file can hold");
      }
      readPreferences();
      endBallotLine(source, static_cast<uint32_t>(weight.whole));
    }
  }

  void addCandidate(const BltNumber& number, uint64_t line, uint32_t rank) {
    const uint32_t candidate = checkCandidate(number, line, ballotName());
    if (ballotMarks[candidate] == ballotNumber) {
      fail(line, ballotName() + " ranks candidate " + std::to_string(candidate + 1) + " twice" + missingZeroHint(line));
    }
    ballotMarks[candidate] = ballotNumber;
    // A withdrawn candidate drops out of the ballot; the rank it took keeps
    // the others in their order.
    if (electionCandidate[candidate] == withdrawn) return;
    source.rankedCandidates.push_back(electionCandidate[candidate]);
    source.candidateRanks.push_back(rank);
  }

  // Rank numbers are signed 32-bit in a data file too; only skipped ranks
  // could ever take them that far.
  uint32_t nextRank(uint32_t rank, uint64_t line) const {
    if (rank == maxDataFileCount) fail(line, ballotName() + " has more ranks than a data file can hold");
    return rank + 1;
  }

  // The preferences after the weight, up to the closing 0. Every number,
  // group and "-" takes the next rank; "=" puts the next one on the same rank.
  void readPreferences() {
    uint32_t rank = 0;
    bool joining = false;  // the last thing read was "="
    for (;;) {
      skipSpace();
      const uint64_t line = stream.line();
      const int c = stream.peek();
      if (c == CharStream::end) {
        fail(stream.lastLine(), "the file ends inside " + ballotName() + ", which has no closing 0");
      }
      if (c == '"') fail(line, ballotName() + " has no closing 0 before the quoted names start");
      if (isDigit(c)) {
        const BltNumber number = readNumber();
        if (number.whole == 0 && !number.hasPoint) {
          if (joining) fail(line, ballotName() + " has '=' with no candidate after it");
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
          fail(line, ballotName() + " names the negative candidate number -" + readNumber().text);
        }
        if (joining) fail(line, ballotName() + " has '=' before '-', a skipped rank");
        rank = nextRank(rank, line);
        continue;  // nothing joins a skipped rank
      } else if (c == '=') {
        fail(line, ballotName() + " has '=' with no candidate before it");
      } else {
        fail(line, ballotName() + " has " + describeChar(c) + " where a candidate number should stand" +
                       missingZeroHint(line));
      }
      skipSpace();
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
      skipSpace();
      const uint64_t line = stream.line();
      const int c = stream.peek();
      if (c == ')') {
        stream.get();
        if (empty) fail(line, ballotName() + " has an empty group \"()\"");
        return;
      }
      if (c == '=') {
        stream.get();
        continue;
      }
      if (!isDigit(c)) {
        const uint64_t faultLine = c == CharStream::end ? stream.lastLine() : line;
        fail(faultLine, ballotName() + " has " + describeChar(c) + " inside the group opened on line " +
                            std::to_string(openLine) + ", which is not closed");
      }
      const BltNumber number = readNumber();
      if (number.whole == 0 && !number.hasPoint) {
        fail(line, ballotName() + " ends with 0 inside the group opened on line " + std::to_string(openLine) +
                       ", which is not closed");
      }
      addCandidate(number, line, rank);
      empty = false;
    }
  }

  std::string readQuoted(const std::string& what) {
    skipSpace();
    const uint64_t line = stream.line();
    const int c = stream.get();
    if (c == CharStream::end) {
      fail(stream.lastLine(), "the file ends before " + what +
                                  " (too few names: " + std::to_string(fileCandidateCount) +
                                  " candidate names and then the title are needed)");
    }
    // Some files give the title first and the names unquoted, one a line;
    // but a lone word may be a name left unquoted too, so whether a first
    // line is the title cannot be told without guessing.
    if (c != '"') {
      fail(line, "expected " + what + " in double quotes, found " + describeChar(c) +
                     ": put every candidate's name in double quotes and then the title in double quotes "
                     "(without quotes a title written first cannot be told from a name)");
    }
    std::string text;
    for (int d = stream.get(); d != '"'; d = stream.get()) {
      if (d == CharStream::end) fail(line, what + " opened here is never closed by a '\"'");
      text.push_back(static_cast<char>(d));
    }
    return text;
  }

  void readNames() {
    source.candidateNames.reserve(source.candidateCount);
    for (uint32_t c = 0; c < fileCandidateCount; ++c) {
      std::string name = readQuoted("the name of candidate " + std::to_string(c + 1));
      (electionCandidate[c] == withdrawn ? source.withdrawnNames : source.candidateNames).push_back(std::move(name));
    }
    source.title = readQuoted("the title");
    skipSpace();
    if (stream.peek() != CharStream::end) {
      fail(stream.line(), "unexpected " + describeChar(stream.peek()) + " after the title (more names than the " +
                              std::to_string(fileCandidateCount) + " candidates?)");
    }
  }
};

}  // namespace

SourceElection readBlt(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable) {
  BltReader reader(stream, fileName, bytesAvailable);
  reader.readHeader();
  reader.readWithdrawn();
  reader.readBallots();
  reader.readNames();
  if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
  return std::move(reader.source);
}
