// The data file reader: key letters anywhere between entries, integer
// entries, free-text "E" lines and "B" ballot sections in two formats.
// What a well-formed file means is fixed; every way a file can fail to be
// countable ends in an InputError that names the file and the line.
#include "input/data_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "input/ballot_section.h"
#include "input/ballot_types.h"
#include "input/console.h"
#include "input/input_error.h"
#include "platform/file_contents.h"
#include "platform/system_memory.h"

namespace {

bool isDigitChar(int c) { return c >= '0' && c <= '9'; }

// A thread's share of a ballot section is at least this: less does not pay
// for starting it and merging its types.
constexpr uint64_t defaultChunkBytes = 2 << 20;
// A regular file this large is read in byte ranges where threads can read its section.
constexpr uint64_t chunkedFileBytes = 1 << 20;

struct Reader {
  Reader(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable, Election& election,
         const ReaderLimits& limits)
      : stream(stream), fileName(printableText(fileName)), bytesAvailable(bytesAvailable), election(election), limits(limits) {}

  CharStream& stream;
  const std::string fileName;
  uint64_t bytesAvailable;
  Election& election;
  const ReaderLimits& limits;

  int64_t ballotFormat = 0;
  bool formatGiven = false;
  bool ballotsRead = false;
  BallotTypeIndex typeIndex;
  uint64_t entryLine = 1;  // where the current entry's key letter stands
  struct StaleEntry {
    uint64_t line;
    std::string what;
  };
  std::optional<StaleEntry> staleEntry;  // a "C" or "N" that no ballot section has been read with

  [[noreturn]] void fail(uint64_t line, const std::string& what) const {
    throw InputError(fileName + " line " + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void failBallot(uint64_t line, uint32_t ballot, const std::string& what) const {
    fail(line, "ballot " + std::to_string(ballot + 1) + " " + what);
  }

  void scan() {
    // Whether only blanks stand before the character read on its line: a
    // number there, after the ballots, is one more ballot than "N" announced.
    bool lineStart = true;
    for (int c = stream.get(); c != CharStream::end; c = stream.get()) {
      entryLine = stream.line();
      switch (c) {
        case 'C': readCount('C', election.candidateCount, &election.candidateLine); break;
        case 'N': readCount('N', election.ballotCount, nullptr); break;
        case 'M': readSeats(); break;
        case 'F': readFormat(); break;
        case 'E': readFreeText(); break;
        case 'B': readBallotSection(); break;
        default:
          if (ballotsRead && lineStart && isDigitChar(c)) election.notices.extraBallots.note(entryLine);
          if (c != ' ' && c != '\t' && c != '\r') lineStart = c == '\n';
          continue;
      }
      lineStart = c == 'E' || c == 'B' || stream.line() != entryLine;
    }
    if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
    if (staleEntry) fail(staleEntry->line, staleEntry->what);
    if (!ballotsRead) {
      if (election.candidateCount == 0) fail(stream.lastLine(), "the file has no \"C\" entry giving the number of candidates");
      fail(stream.lastLine(), "the file has no ballot section (a \"B\" line followed by the ballots)");
    }
  }

  // An integer entry; without a number the value keeps what it held.
  std::optional<int64_t> readEntry(char key) {
    const std::optional<ReadInteger> number = readInteger(stream);
    if (!number) return std::nullopt;
    if (number->outOfRange) fail(entryLine, std::string("\"") + key + "\" value out of range");
    skipWhiteSpace(stream);
    return number->value;
  }

  void readCount(char key, uint32_t& count, uint64_t* line) {
    const std::optional<int64_t> value = readEntry(key);
    if (!value) return;
    if (*value < 0) fail(entryLine, std::string("\"") + key + "\" must not be negative, not " + std::to_string(*value));
    // Only a later ballot section can be read with the new value; the last
    // one read must not be counted with it.
    if (ballotsRead && !staleEntry) {
      staleEntry = StaleEntry{entryLine, std::string("\"") + key + " " + std::to_string(*value) +
                                             "\" after the ballot section, which was read with " + key + " " +
                                             std::to_string(count)};
    }
    count = static_cast<uint32_t>(*value);
    if (line != nullptr) *line = entryLine;
  }

  void readSeats() {
    const std::optional<int64_t> value = readEntry('M');
    if (!value) return;
    if (*value < 0) fail(entryLine, "\"M\" must not be negative, not " + std::to_string(*value));
    election.seatCount = static_cast<uint32_t>(*value);
    election.seatLine = entryLine;
  }

  void readFormat() {
    const std::optional<int64_t> value = readEntry('F');
    if (!value) return;
    ballotFormat = *value;
    formatGiven = true;
  }

  // The line as text, without the blanks in front and the line end.
  void readFreeText() {
    std::string text;
    for (int c = stream.get(); c != CharStream::end && c != '\n'; c = stream.get()) {
      if (!text.empty() || (c != ' ' && c != '\t')) text.push_back(static_cast<char>(c));
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    election.freeText.push_back({entryLine, std::move(text)});
  }

  void skipLine() {
    for (int c = stream.get(); c != CharStream::end && c != '\n'; c = stream.get()) {
    }
  }

  void readBallotSection() {
    skipLine();
    const uint32_t candidates = election.candidateCount;
    const uint32_t ballots = election.ballotCount;
    if (candidates == 0) fail(entryLine, "the ballots start before a \"C\" entry gives at least one candidate");
    if (ballots == 0) fail(entryLine, "the ballots start before an \"N\" entry gives at least one ballot");
    if (!formatGiven) fail(entryLine, "the ballots start before an \"F\" entry gives their format (1 or 2)");
    if (ballotFormat != 1 && ballotFormat != 2) {
      fail(entryLine, "unknown ballot format \"F " + std::to_string(ballotFormat) + "\" (1 or 2)");
    }
    // Every ballot takes at least one character, its leading number.
    if (ballots > bytesAvailable) {
      fail(entryLine, "\"N " + std::to_string(ballots) + "\" promises more ballots than the file can hold");
    }
    // Each distinct order keeps its row, its dense form and a little index.
    // The count of candidates costs memory of its own before any ballot is
    // stored: the row being read and two scratch rows for its dense form.
    const uint64_t bytesPerType = uint64_t{candidates} * 2 * sizeof(uint32_t) + 48;
    const uint64_t scratchBytes = uint64_t{candidates} * 3 * sizeof(uint32_t);
    const uint64_t limit = limits.maxTypeBytes != 0 ? limits.maxTypeBytes : physicalMemoryBytes();
    if (scratchBytes + bytesPerType > limit) {
      fail(entryLine, "one ballot of " + std::to_string(candidates) + " candidates needs more memory than the " +
                          std::to_string(limit >> 20) + " MiB available");
    }
    startBallotTypes(typeIndex, election);  // a later section replaces an earlier one
    election.notices = DataNotices{};
    BallotSection section;
    section.fileName = &fileName;
    section.candidateCount = candidates;
    section.ballotCount = ballots;
    section.ballotFormat = ballotFormat;
    section.typeLimit = limit / bytesPerType;
    section.limitMiB = limit >> 20;
    section.threads = std::max(1u, limits.threads);
    section.chunkBytes = limits.chunkBytes != 0 ? limits.chunkBytes : defaultChunkBytes;
    section.byCharacter = limits.byCharacter;
    section.scannedBytes = limits.scannedBytes;
    readBallots(stream, section, election, typeIndex);
    ballotsRead = true;
    staleEntry.reset();
  }
};

}  // namespace

void readElection(CharStream& stream, const std::string& fileName, uint64_t bytesAvailable,
                  Election& election, const ReaderLimits& limits) {
  Reader reader(stream, fileName, bytesAvailable, election, limits);
  election.fileName = reader.fileName;
  reader.scan();
}

std::string entryPlace(const Election& election, uint64_t line) {
  if (election.fileName.empty()) return "";
  return election.fileName + (line != 0 ? " line " + std::to_string(line) : std::string()) + ": ";
}

Election electionFromText(std::string_view text, const ReaderLimits& limits) {
  Election election;
  CharStream stream(text);
  readElection(stream, "data", text.size(), election, limits);
  return election;
}

namespace {

[[noreturn]] void failChanged(const std::string& name) {
  throw InputError(printableText(name) + ": the data file changed while it was read");
}

void readOpenFile(std::FILE* file, const std::string& name, Election& election, const ReaderLimits& limits,
                  const std::function<void(std::string_view)>& observer) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    throw InputError("cannot read the data file " + printableText(name) + ": it is a directory");
  }
  if (!S_ISREG(info.st_mode)) {
    // A pipe or device has no size; let it hold as much as it turns out to hold.
    CharStream stream(file);
    if (observer) stream.observe(observer);
    readElection(stream, name, UINT64_MAX, election, limits);
    return;
  }
  const std::optional<FileState> opened = fileState(fileno(file));
  if (!opened) throw InputError(printableText(name) + ": read error: " + std::strerror(errno));
  const uint64_t bytes = opened->size;
  // A large file on many threads is read in byte ranges, so that its section
  // can be read in chunks, each on its own range; a file that changes on the
  // way may read as a wrong file, and is told as what it is.
  const uint64_t chunkedFrom = limits.chunkedFileBytes != 0 ? limits.chunkedFileBytes : chunkedFileBytes;
  const bool inRanges = bytes >= chunkedFrom && limits.threads > 1;
  auto changed = [&] {
    const std::optional<FileState> now = fileState(fileno(file));
    return !now || !(*now == *opened);
  };
  std::optional<CharStream> stream;
  // The chunks jump about the file: the observer has a read of its own.
  std::optional<BackgroundFeed> feed;
  if (inRanges) {
    stream.emplace(fileno(file), 0, bytes);
    if (observer) feed.emplace(fileno(file), bytes, observer);
  } else {
    stream.emplace(file);
    if (observer) stream->observe(observer);
  }
  try {
    readElection(*stream, name, bytes, election, limits);
  } catch (const InputError&) {
    if (changed()) failChanged(name);
    throw;
  }
  if (feed && !feed->finish()) failChanged(name);
  if (changed()) failChanged(name);
}

}  // namespace

void readElectionFile(const std::string& path, Election& election, const ReaderLimits& limits,
                      const std::function<void(std::string_view)>& observer) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "r"));
  if (!file) throw InputError("cannot open the data file " + printableText(path) + ": " + std::strerror(errno));
  readOpenFile(file.get(), path, election, limits, observer);
}

void readElectionInput(const std::string& path, Election& election, const ReaderLimits& limits,
                       const std::function<void(std::string_view)>& observer) {
  if (path != "-") return readElectionFile(path, election, limits, observer);
  readOpenFile(stdin, "standard input", election, limits, observer);
}

std::string askForDataFileName(std::FILE* in, std::FILE* out) {
  std::fputs("Please insert the name of the data file.\n", out);
  flushStandardOutput(out);
  int c = std::fgetc(in);
  while (c != EOF && isWhiteSpace(c)) c = std::fgetc(in);
  std::string name;
  while (c != EOF && !isWhiteSpace(c)) {
    name.push_back(static_cast<char>(c));
    c = std::fgetc(in);
  }
  if (name.empty()) throw InputError("no data file name was given");
  return name;
}
