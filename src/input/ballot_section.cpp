// Ballot sections. Most ballots are lines that repeat a line seen before, so
// a table of ballot lines as written finds their type from the line's bytes
// alone. Lines are taken from the buffer in batches: the first pass finds
// each line's end and hash and asks for its table slot, the second asks for
// the entries those slots name, the third looks them up in order, by then
// mostly from the cache. A line the table lacks is parsed in place; a ballot
// that is not one whole ordinary line (an error, a format-1 ballot over
// several lines, the end of the file) is read a character at a time, which
// decides every message. A large section in memory is cut at line starts
// into chunks that threads read apart, each new line of a chunk a type of its
// own; chunks that follow on are merged by hash on threads and their new
// types appended in chunk order, so types keep the order of first
// appearance. A chunk whose parse cannot stand (it does not start on a
// ballot, holds the section's end or an error, or could not be read apart)
// is read again in order.
#include "input/ballot_section.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/input_error.h"

namespace {

constexpr uint32_t letterCandidateLimit = 26;
constexpr int64_t saturation = int64_t{1} << 40;  // as readInteger saturates
constexpr uint32_t batchSize = 32;
constexpr uint32_t longestCachedLine = 4096;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum NoticeFlag : uint8_t { leadingNumberFlag = 1, strayFlag = 2, emptyFlag = 4 };

void noteFlags(DataNotices& notices, uint8_t flags, uint64_t line) {
  if (flags & leadingNumberFlag) notices.leadingNumbers.note(line);
  if (flags & strayFlag) notices.strayCharacters.note(line);
  if (flags & emptyFlag) notices.emptyBallots.note(line);
}

constexpr uint64_t mixFactor = 0x9E3779B97F4A7C15ull;
uint64_t mixWord(uint64_t h, uint64_t word) {
  h = (h ^ word) * mixFactor;
  return h ^ (h >> 32);
}
uint64_t finishHash(uint64_t h, size_t length) {
  h = (h ^ length) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// The bytes of a line as 8-byte little-endian words, zero past its end. A
// line of up to shortLine bytes is its three words; a longer one is hashed
// word by word and compared byte by byte.
constexpr uint32_t shortLine = 24;
struct LineKey {
  uint64_t hash = 0;
  uint64_t words[3] = {0, 0, 0};
};

uint64_t loadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The first `count` bytes of p (at most 8) as a word; little-endian.
uint64_t partialWord(const char* p, size_t count) {
  unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(bytes, p, count);
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  return word;
}

uint64_t shortHash(const uint64_t (&words)[3], size_t length) {
  const uint64_t h = (words[0] ^ 0x243F6A8885A308D3ull) * mixFactor + (words[1] ^ 0x13198A2E03707344ull) *
                     0xC4CEB9FE1A85EC53ull + (words[2] ^ 0xA4093822299F31D0ull) * 0xFF51AFD7ED558CCDull;
  return finishHash(h ^ (h >> 31), length);
}

// Any line, wherever it stands in the window.
LineKey keyOf(const char* p, size_t length) {
  LineKey key;
  if (length <= shortLine) {
    for (size_t i = 0; i * 8 < length; ++i) key.words[i] = partialWord(p + 8 * i, std::min<size_t>(8, length - 8 * i));
    key.hash = shortHash(key.words, length);
    return key;
  }
  uint64_t h = mixFactor;
  for (size_t at = 0; at < length; at += 8) h = mixWord(h, partialWord(p + at, std::min<size_t>(8, length - at)));
  key.hash = finishHash(h, length);
  return key;
}

// A short line with shortLine readable bytes from p: the same key by whole loads.
LineKey shortKeyInPlace(const char* p, size_t length) {
  static constexpr uint64_t keep[9] = {0,
                                       0xFFull,
                                       0xFFFFull,
                                       0xFFFFFFull,
                                       0xFFFFFFFFull,
                                       0xFFFFFFFFFFull,
                                       0xFFFFFFFFFFFFull,
                                       0xFFFFFFFFFFFFFFull,
                                       ~uint64_t{0}};
  LineKey key;
  for (size_t i = 0; i < 3; ++i) {
    const size_t left = length > 8 * i ? length - 8 * i : 0;
    key.words[i] = loadWord(p + 8 * i) & keep[std::min<size_t>(left, 8)];
  }
  key.hash = shortHash(key.words, length);
  return key;
}

// Appends to `out` the line breaks in [p, end) a 64-byte block at a time
// until it holds `wanted` (or a block more); returns where it stopped looking.
const char* findLineBreaks(const char* p, const char* end, uint32_t wanted, const char** out, uint32_t& count) {
  const char* q = p;
#if defined(__SSE2__)
  const __m128i lineBreak = _mm_set1_epi8('\n');
  while (count < wanted && end - q >= 64) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
      mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineBreak)))} << (16 * i);
    }
    for (; mask != 0; mask &= mask - 1) out[count++] = q + std::countr_zero(mask);
    q += 64;
  }
#endif
  for (; count < wanted && q < end; ++q) {
    if (*q == '\n') out[count++] = q;
  }
  return q;
}

// Ballot lines as written, each with the type it merged into, the notices
// it carries and the ballots it stands for beyond the first. A line of the
// same bytes reads the same throughout a section.
class LineTable {
public:
  static constexpr uint32_t inlineBytes = 40;
  struct alignas(64) Entry {
    uint64_t hash = 0;
    uint64_t text[inlineBytes / 8] = {0, 0, 0, 0, 0};  // the line, zero behind it; a long line's offset in longText_
    uint32_t type = 0, length = 0;
    uint32_t repeats = 0;
    uint8_t flags = 0;
  };

  LineTable() : slots_(1024, 0) {}

  Entry* find(const char* line, uint32_t length, const LineKey& key) {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tagOf(key.hash);
    for (size_t s = key.hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
      if (static_cast<uint32_t>(slots_[s] >> 32) != tag) continue;
      Entry& e = entries_[static_cast<uint32_t>(slots_[s]) - 1];
      if (e.hash != key.hash || e.length != length) continue;
      if (std::endian::native == std::endian::little && length <= shortLine) {
        if (((e.text[0] ^ key.words[0]) | (e.text[1] ^ key.words[1]) | (e.text[2] ^ key.words[2])) == 0) return &e;
        continue;
      }
      const char* stored = length <= inlineBytes ? reinterpret_cast<const char*>(e.text) : longText_.data() + e.text[0];
      if (std::memcmp(stored, line, length) == 0) return &e;
    }
    return nullptr;
  }
  void prefetchSlot(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  // The entry of the first slot whose tag is the hash's: almost always the line's.
  void prefetchEntry(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = tagOf(hash);
    for (size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
      if (static_cast<uint32_t>(slots_[s] >> 32) == tag) {
        __builtin_prefetch(&entries_[static_cast<uint32_t>(slots_[s]) - 1]);
        return;
      }
    }
  }
  size_t size() const { return entries_.size(); }

  void insert(const char* line, uint32_t length, const LineKey& key, uint32_t type, uint8_t flags) {
    Entry& e = entries_.emplace_back();
    e.hash = key.hash;
    e.type = type;
    e.length = length;
    e.flags = flags;
    if (length <= inlineBytes) {
      std::memcpy(e.text, line, length);
    } else {
      e.text[0] = longText_.size();
      longText_.insert(longText_.end(), line, line + length);
    }
    if (entries_.size() * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, 0);
      constexpr uint32_t ahead = 16;
      const size_t mask = slots_.size() - 1;
      for (uint32_t i = 0; i < entries_.size(); ++i) {
        if (i + ahead < entries_.size()) __builtin_prefetch(&slots_[entries_[i + ahead].hash & mask], 1);
        place(i);
      }
    } else {
      place(static_cast<uint32_t>(entries_.size() - 1));
    }
  }

  // The repeated ballots into their types' weights.
  void addRepeatsTo(Election& types) {
    for (Entry& e : entries_) {
      types.ballotTypeWeights[e.type] += e.repeats;
      e.repeats = 0;
    }
  }

private:
  static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  void place(uint32_t i) {
    const size_t mask = slots_.size() - 1;
    size_t s = entries_[i].hash & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = uint64_t{tagOf(entries_[i].hash)} << 32 | (i + 1);
  }
  std::vector<uint64_t> slots_;  // the hash's high half, entry + 1; 0 = empty
  std::vector<Entry> entries_;
  std::vector<char> longText_;
};

// Where ballots merge: the types (the election's or a chunk's own), their
// index, the line table and the notices.
struct TypeSink {
  Election& types;
  BallotTypeIndex& index;
  LineTable& lines;
  DataNotices& notices;
  bool mergedLater = false;  // each new line its own type: a chunk's, merged with the others' later

  uint32_t add(const uint32_t* row) {
    return mergedLater ? appendBallot(index, types, row) : addBallot(index, types, row);
  }
};

// A line parsed in place: its row, notices and where the ballot ends.
struct ParsedLine {
  bool parsed = false;    // false: read it a character at a time
  bool wholeLine = true;  // the ballot fills its line (a format-1 ballot may end before)
  const char* end = nullptr;
  uint8_t flags = 0;
};

// Reads ballots from a stream into a sink. In order, its errors are the
// data file's; apart (a chunk on a thread), any error just ends the chunk.
struct SectionReader {
  SectionReader(CharStream& stream, const BallotSection& section, TypeSink sink, uint64_t typeLimit)
      : stream(stream), section(section), sink(sink), typeLimit(typeLimit), row(section.candidateCount) {}

  CharStream& stream;
  const BallotSection& section;
  TypeSink sink;
  uint64_t typeLimit;
  const char* stopAt = nullptr;  // a ballot that starts here or later belongs to the next chunk
  bool apart = false;            // reading a chunk on its own: the end of the file ends it
  const std::atomic<bool>* cancelled = nullptr;
  std::vector<uint32_t> row;

  enum class Next { more, extend, slow, stop };
  struct Staged {  // a ballot line found
    const char* start;  // the leading number's first byte
    const char* end;    // the line break, or the end of the input
    uint32_t blankBreaks;  // line breaks before start
    LineKey key;
  };

  [[noreturn]] void fail(uint64_t line, const std::string& what) const {
    throw InputError(*section.fileName + " line " + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void failBallot(uint64_t line, uint32_t ballot, const std::string& what) const {
    fail(line, "ballot " + std::to_string(ballot + 1) + " " + what);
  }

  // Lines found ahead of their reading, each with its key; the table
  // slots of a batch are asked for while the batch before it is read, and
  // its entries while the batch after it is found.
  struct Batch {
    Staged lines[batchSize];
    uint32_t count = 0;
    const char* after = nullptr;  // behind the last line
    Next next = Next::more;       // what comes after the last line: more lines, or what stopped the batch
  };

  // Reads ballots `first` on, below `count`, until one starts at stopAt;
  // returns the number of the next ballot.
  uint32_t read(uint32_t first, uint32_t count) {
    uint32_t b = first;
    Batch batches[2];
    Batch* current = &batches[0];
    Batch* upcoming = &batches[1];
    bool staged = false;
    while (b < count) {
      if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) break;
      if (!staged) stage(*current, stream.position(), count - b);
      for (uint32_t i = 0; i < current->count; ++i) sink.lines.prefetchEntry(current->lines[i].key.hash);
      staged = current->next == Next::more && current->count > 0 && b + current->count < count;
      if (staged) stage(*upcoming, current->after, count - b - current->count);
      Next next = current->next;
      bool followOn = false;
      b += take(*current, next, followOn);
      if (staged && followOn) {
        std::swap(current, upcoming);
        continue;
      }
      staged = false;
      if (next == Next::stop) break;
      if (next == Next::extend) {
        stream.extendWindow();
      } else if (next == Next::slow && b < count) {
        readSlowly(b);
        ++b;
      }
    }
    return b;
  }

  // Finds up to `wanted` ballot lines from p: their starts, ends and keys.
  void stage(Batch& batch, const char* p, uint32_t wanted) {
    wanted = std::min(batchSize, wanted);
    const char* const end = stream.windowEnd();
    const bool endOfInput = stream.windowReachesEnd();
    const char* breaks[batchSize + 64];  // a block's line breaks may go past those wanted
    uint32_t breakCount = 0, nextBreak = 0;
    const char* indexedTo = findLineBreaks(p, end, wanted, breaks, breakCount);
    uint32_t k = 0;
    batch.next = Next::more;
    while (k < wanted) {
      const char* q = p;
      uint32_t blankBreaks = 0;
      for (; q < end && isBlank(*q); ++q) blankBreaks += *q == '\n';
      if (q == end) {
        batch.next = !endOfInput ? Next::extend : apart ? Next::stop : Next::slow;
        break;
      }
      if (stopAt != nullptr && q >= stopAt) {
        batch.next = Next::stop;
        break;
      }
      while (nextBreak < breakCount && breaks[nextBreak] < q) ++nextBreak;
      if (nextBreak == breakCount && indexedTo < end) {
        // Blank lines used up the line breaks found: find more.
        breakCount = nextBreak = 0;
        indexedTo = findLineBreaks(std::max(q, indexedTo), end, wanted - k, breaks, breakCount);
      }
      const char* e = end;
      if (nextBreak < breakCount) {
        e = breaks[nextBreak++];
      } else if (!endOfInput) {
        batch.next = Next::extend;
        break;
      }
      const size_t length = static_cast<size_t>(e - q);
      LineKey key;
      if (std::endian::native == std::endian::little && length <= shortLine && end - q >= static_cast<ptrdiff_t>(shortLine)) {
        key = shortKeyInPlace(q, length);
      } else {
        key = keyOf(q, length);
      }
      batch.lines[k++] = {q, e, blankBreaks, key};
      sink.lines.prefetchSlot(key.hash);
      p = e == end ? e : e + 1;
    }
    batch.count = k;
    batch.after = p;
  }

  // Reads the batch's ballots from the stream's position, which is where the
  // batch starts; returns how many it read. A line that is not an ordinary
  // ballot ends the batch before it (`next` says to read it slowly); a
  // format-1 ballot that ends inside its line ends the batch after it.
  // `followOn`: the whole batch was read, and the stream stands behind it.
  uint32_t take(const Batch& batch, Next& next, bool& followOn) {
    const char* const end = stream.windowEnd();
    uint64_t lineBreaks = 0;  // read in this batch, not yet given to the stream
    const char* done = stream.position();
    for (uint32_t i = 0; i < batch.count; ++i) {
      const Staged& s = batch.lines[i];
      const uint64_t line = stream.line() + lineBreaks + s.blankBreaks;
      const uint32_t length = static_cast<uint32_t>(s.end - s.start);
      const char* const after = s.end == end ? end : s.end + 1;
      const uint32_t afterBreaks = s.blankBreaks + (s.end != end);
      if (LineTable::Entry* entry = sink.lines.find(s.start, length, s.key)) {
        ++entry->repeats;
        if (entry->flags != 0) noteFlags(sink.notices, entry->flags, line);
        lineBreaks += afterBreaks;
        done = after;
        continue;
      }
      const ParsedLine parsed = parseLine(s.start, s.end);
      if (!parsed.parsed) {
        stream.advanceTo(done, lineBreaks);
        next = Next::slow;
        return i;
      }
      if (parsed.flags != 0) noteFlags(sink.notices, parsed.flags, line);
      const uint32_t typesBefore = sink.types.ballotTypeCount;
      const uint32_t type = sink.add(row.data());
      if (!parsed.wholeLine) {
        // The next ballot starts on this line.
        stream.advanceTo(parsed.end, lineBreaks + s.blankBreaks);
        if (sink.types.ballotTypeCount > typesBefore) checkTypeCount();
        next = Next::more;
        return i + 1;
      }
      lineBreaks += afterBreaks;
      done = after;
      if (sink.types.ballotTypeCount > typesBefore && sink.types.ballotTypeCount > typeLimit) {
        stream.advanceTo(done, lineBreaks);
        checkTypeCount();
      }
      if (length <= longestCachedLine && sink.lines.size() < 4 * uint64_t{sink.types.ballotTypeCount} + 4096) {
        sink.lines.insert(s.start, length, s.key, type, parsed.flags);
      }
    }
    stream.advanceTo(done, lineBreaks);
    followOn = true;
    return batch.count;
  }

  // The leading number of the line at p: its flag, and p moved past it.
  static bool parseLeadingNumber(const char*& p, const char* end, uint8_t& flags) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p == end || !isDigit(*p)) return false;
    int64_t magnitude = 0;
    for (; p < end && isDigit(*p); ++p) magnitude = std::min(magnitude * 10 + (*p - '0'), saturation);
    const int64_t value = negative ? -magnitude : magnitude;
    if (value != 1 || value < INT32_MIN || value > INT32_MAX) flags |= leadingNumberFlag;
    return true;
  }

  ParsedLine parseLine(const char* p, const char* end) {
    ParsedLine result;
    if (!parseLeadingNumber(p, end, result.flags)) return result;
    std::fill(row.begin(), row.end(), unranked);
    const uint32_t candidates = section.candidateCount;
    if (section.ballotFormat == 1) {
      bool ranksAnyone = false;
      for (uint32_t c = 0; c < candidates; ++c) {
        while (p < end && isBlank(*p)) ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        if (p == end || !isDigit(*p)) return result;
        int64_t magnitude = 0;
        for (; p < end && isDigit(*p); ++p) magnitude = std::min(magnitude * 10 + (*p - '0'), saturation);
        const int64_t value = negative ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) return result;
        row[c] = static_cast<uint32_t>(value);
        ranksAnyone |= row[c] != unranked;
      }
      if (!ranksAnyone) result.flags |= emptyFlag;
      while (p < end && isBlank(*p)) ++p;
      result.wholeLine = p == end;
    } else if (candidates <= letterCandidateLimit) {
      uint32_t rank = 1;
      bool stray = false;
      for (; p < end; ++p) {
        const char c = *p;
        if (c < 'A' || c > 'Z') {
          stray |= (c >= 'a' && c <= 'z') || isDigit(c);
          continue;
        }
        const uint32_t candidate = static_cast<uint32_t>(c - 'A');
        if (candidate >= candidates) return result;
        enterCandidate(candidate, rank);
      }
      if (stray) result.flags |= strayFlag;
      if (rank == 1) result.flags |= emptyFlag;
    } else {
      uint32_t rank = 1;
      uint64_t number = 0;
      bool stray = false;
      for (;; ++p) {
        const bool lineEnds = p == end;
        const char c = lineEnds ? '\n' : *p;
        if (isDigit(c)) {
          number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(c - '0'), uint64_t{candidates} + 1);
          continue;
        }
        if (c != ' ' && !lineEnds) {
          stray |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          continue;
        }
        if (number > candidates) return result;
        if (number > 0) enterCandidate(static_cast<uint32_t>(number - 1), rank);
        number = 0;
        if (lineEnds) break;
      }
      if (stray) result.flags |= strayFlag;
      if (rank == 1) result.flags |= emptyFlag;
    }
    result.parsed = true;
    result.end = p;
    return result;
  }

  void checkTypeCount() {
    if (sink.types.ballotTypeCount <= typeLimit) return;
    // As a format-1 ballot is read, the white space behind it is too.
    if (section.ballotFormat == 1) skipWhiteSpace(stream);
    fail(stream.lastLine(), "the ballots of " + std::to_string(section.candidateCount) +
                                " candidates hold more distinct orders than fit in the " +
                                std::to_string(section.limitMiB) + " MiB available");
  }

  // One ballot a character at a time: what every message comes from.
  void readSlowly(uint32_t b) {
    std::fill(row.begin(), row.end(), unranked);
    readLeadingNumber(b);
    if (section.ballotFormat == 1) {
      readRankNumbers(b);
    } else if (section.candidateCount <= letterCandidateLimit) {
      readLetterBallot(b);
    } else {
      readNumberBallot(b);
    }
    const uint32_t typesBefore = sink.types.ballotTypeCount;
    sink.add(row.data());
    if (sink.types.ballotTypeCount > typesBefore) checkTypeCount();
  }

  // Leaves the white space behind the number unread: in format 2 the blank
  // after it is part of the ballot line, and a ballot that names nobody must
  // not run into the next line.
  void readLeadingNumber(uint32_t ballot) {
    const std::optional<ReadInteger> number = readInteger(stream);
    if (number) {
      if (number->value != 1 || number->outOfRange) sink.notices.leadingNumbers.note(stream.line());
      return;
    }
    if (stream.peek() == CharStream::end) {
      fail(stream.lastLine(), "the file ends after " + std::to_string(ballot) + " of the " +
                                  std::to_string(section.ballotCount) + " ballots that \"N\" promises");
    }
    failBallot(stream.line(), ballot, "does not start with a number: found " + describeChar(stream.peek()));
  }

  void readRankNumbers(uint32_t ballot) {
    const uint64_t line = stream.line();
    bool ranksAnyone = false;
    for (uint32_t c = 0; c < section.candidateCount; ++c) {
      const std::optional<ReadInteger> number = readInteger(stream);
      if (!number) {
        const uint64_t line = stream.peek() == CharStream::end ? stream.lastLine() : stream.line();
        failBallot(line, ballot, "lacks the rank number of candidate " + std::to_string(c + 1) + ": found " +
                                     describeChar(stream.peek()));
      }
      if (number->outOfRange) {
        failBallot(stream.line(), ballot, "gives candidate " + std::to_string(c + 1) + " a rank number out of range");
      }
      row[c] = static_cast<uint32_t>(number->value);
      ranksAnyone |= row[c] != unranked;
    }
    if (!ranksAnyone) sink.notices.emptyBallots.note(line);
    skipWhiteSpace(stream);
  }

  void readLetterBallot(uint32_t ballot) {
    const uint64_t line = stream.line();
    uint32_t rank = 1;
    bool stray = false;
    for (int c = stream.get(); c != CharStream::end && c != '\n'; c = stream.get()) {
      if (c < 'A' || c > 'Z') {
        stray |= (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        continue;
      }
      const uint32_t candidate = static_cast<uint32_t>(c - 'A');
      if (candidate >= section.candidateCount) {
        failBallot(stream.line(), ballot, std::string("names candidate ") + static_cast<char>(c) + ", but \"C\" is " +
                                              std::to_string(section.candidateCount));
      }
      enterCandidate(candidate, rank);
    }
    noteFormat2Ballot(line, rank, stray);
  }

  void noteFormat2Ballot(uint64_t line, uint32_t rank, bool stray) {
    if (stray) sink.notices.strayCharacters.note(line);
    if (rank == 1) sink.notices.emptyBallots.note(line);
  }

  void readNumberBallot(uint32_t ballot) {
    const uint64_t firstLine = stream.line();
    const uint32_t candidates = section.candidateCount;
    uint32_t rank = 1;
    uint64_t number = 0;
    bool stray = false;
    for (;;) {
      const uint64_t line = stream.line();
      const int c = stream.get();
      if (c >= '0' && c <= '9') {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > candidates) number = uint64_t{candidates} + 1;
        continue;
      }
      const bool lineEnds = c == '\n' || c == CharStream::end;
      if (c != ' ' && !lineEnds) {  // neither ends nor resets the number
        stray |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        continue;
      }
      if (number > candidates) {
        failBallot(line, ballot, "names a candidate above " + std::to_string(candidates) + ", the number of candidates");
      }
      if (number > 0) enterCandidate(static_cast<uint32_t>(number - 1), rank);
      number = 0;
      if (lineEnds) {
        noteFormat2Ballot(firstLine, rank, stray);
        return;
      }
    }
  }

  // Naming a candidate again lifts everyone named since its first mention up
  // to its rank: that is how a tie is written.
  void enterCandidate(uint32_t candidate, uint32_t& rank) {
    if (row[candidate] == unranked) {
      row[candidate] = rank;
    } else {
      const uint32_t tied = row[candidate];
      for (uint32_t& r : row) {
        if (r > tied && r != unranked) r = tied;
      }
    }
    ++rank;
  }
};

// A chunk read on its own thread, from its first line as line 1.
struct Chunk {
  const char* start = nullptr;
  Election types;
  BallotTypeIndex index;
  LineTable lines;
  DataNotices notices;
  uint32_t ballots = 0;
  const char* end = nullptr;  // behind its last ballot
  uint64_t lineBreaks = 0;    // in [start, end)
  bool usable = false;        // read to its end, without an error
};

void readChunk(Chunk& chunk, const char* stopAt, const char* inputEnd, const BallotSection& section,
               uint64_t typeLimit, const std::atomic<bool>& cancelled) {
  try {
    chunk.types.candidateCount = section.candidateCount;
    startBallotTypes(chunk.index, chunk.types);
    CharStream stream(std::string_view(chunk.start, static_cast<size_t>(inputEnd - chunk.start)), 1, true);
    SectionReader reader(stream, section, {chunk.types, chunk.index, chunk.lines, chunk.notices, true}, typeLimit);
    reader.stopAt = stopAt;
    reader.apart = true;
    reader.cancelled = &cancelled;
    chunk.ballots = reader.read(0, section.ballotCount);
    chunk.lines.addRepeatsTo(chunk.types);
    chunk.end = stream.position();
    chunk.lineBreaks = stream.line() - 1;
    chunk.usable = !cancelled.load();
  } catch (...) {
    // An error or a lack of memory: the chunk is read again in order,
    // where what went wrong is told as it should be.
    chunk.usable = false;
  }
}

void addNotice(DataNotice& to, const DataNotice& from, uint64_t lineOffset) {
  if (from.count == 0) return;
  if (to.count == 0) to.firstLine = from.firstLine + lineOffset;
  to.count += from.count;
}

void addNotices(DataNotices& to, const DataNotices& from, uint64_t startLine) {
  addNotice(to.leadingNumbers, from.leadingNumbers, startLine - 1);
  addNotice(to.strayCharacters, from.strayCharacters, startLine - 1);
  addNotice(to.emptyBallots, from.emptyBallots, startLine - 1);
}

// Chunks that follow on, merged into the types so far. A type's first
// appearance is the first of (the types so far, then each chunk's in order);
// the types fall into parts by hash, each part merged on a thread of its own
// into a small table, and then the new ones are appended in that order.
struct RunMerge {
  const BallotTypeIndex& index;
  Election& election;
  const std::vector<Chunk*>& run;
  std::vector<std::vector<uint32_t>>& weights;  // per chunk: a type's weight in all, where it appears first; 0 elsewhere
  unsigned parts;

  static unsigned partOf(uint64_t hash, unsigned parts) { return static_cast<unsigned>((hash >> 32 & 0xFFFF) % parts); }

  void mergePart(unsigned part) {
    struct Entry {
      uint64_t hash;
      uint32_t source;  // 0: the types so far, else 1 + the chunk
      uint32_t type;
      uint32_t weight;  // beyond a type so far's own
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> slots(1024, 0);
    auto denseOf = [&](uint32_t source) -> const BallotTypeIndex& {
      return source == 0 ? index : run[source - 1]->index;
    };
    auto insert = [&](const Entry& e, size_t s) {
      entries.push_back(e);
      slots[s] = static_cast<uint32_t>(entries.size());
      if (entries.size() * 2 > slots.size()) {
        slots.assign(slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (uint32_t i = 0; i < entries.size(); ++i) {
          size_t at = entries[i].hash & mask;
          while (slots[at] != 0) at = (at + 1) & mask;
          slots[at] = i + 1;
        }
      }
    };
    for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
      const uint64_t hash = index.typeHashes[t];
      if (partOf(hash, parts) != part) continue;
      const size_t mask = slots.size() - 1;
      size_t s = hash & mask;
      while (slots[s] != 0) s = (s + 1) & mask;
      insert({hash, 0, t, 0}, s);
    }
    for (uint32_t c = 0; c < run.size(); ++c) {
      const Chunk& chunk = *run[c];
      for (uint32_t t = 0; t < chunk.types.ballotTypeCount; ++t) {
        const uint64_t hash = chunk.index.typeHashes[t];
        if (partOf(hash, parts) != part) continue;
        const size_t mask = slots.size() - 1;
        size_t s = hash & mask;
        for (; slots[s] != 0; s = (s + 1) & mask) {
          const Entry& e = entries[slots[s] - 1];
          if (e.hash == hash && sameDenseRow(denseOf(e.source), e.type, chunk.index, t)) break;
        }
        if (slots[s] != 0) {
          entries[slots[s] - 1].weight += chunk.types.ballotTypeWeights[t];
        } else {
          insert({hash, c + 1, t, chunk.types.ballotTypeWeights[t]}, s);
        }
      }
    }
    for (const Entry& e : entries) {
      if (e.source == 0) {
        election.ballotTypeWeights[e.type] += e.weight;
      } else {
        weights[e.source - 1][e.type] = e.weight;
      }
    }
  }
};

void mergeRun(const std::vector<Chunk*>& run, unsigned threads, Election& election, BallotTypeIndex& index) {
  std::vector<std::vector<uint32_t>> weights(run.size());
  for (size_t c = 0; c < run.size(); ++c) weights[c].assign(run[c]->types.ballotTypeCount, 0);
  RunMerge merge{index, election, run, weights, std::max(1u, threads)};
  {
    std::vector<std::thread> helpers;
    unsigned part = 1;
    for (; part < merge.parts; ++part) {
      try {
        helpers.emplace_back(&RunMerge::mergePart, &merge, part);
      } catch (const std::system_error&) {
        break;
      }
    }
    for (unsigned rest = part; rest < merge.parts; ++rest) merge.mergePart(rest);
    merge.mergePart(0);
    for (std::thread& helper : helpers) helper.join();
  }
  for (size_t c = 0; c < run.size(); ++c) {
    for (uint32_t t = 0; t < run[c]->types.ballotTypeCount; ++t) {
      if (weights[c][t] != 0) appendBallotType(index, election, run[c]->index, run[c]->types, t, weights[c][t]);
    }
  }
  reindexBallotTypes(index);
}

uint64_t countLineBreaks(const char* from, const char* to) {
  return static_cast<uint64_t>(std::count(from, to, '\n'));
}

// The chunk starts: the section's start, then a line start near each equal share.
std::vector<const char*> chunkStarts(const char* begin, const char* end, size_t chunks) {
  std::vector<const char*> starts{begin};
  const size_t share = static_cast<size_t>(end - begin) / chunks;
  for (size_t j = 1; j < chunks; ++j) {
    const char* nominal = std::max(begin + j * share, starts.back() + 1);
    if (nominal >= end) break;
    if (nominal[-1] != '\n') {
      const void* lineBreak = std::memchr(nominal, '\n', static_cast<size_t>(end - nominal));
      if (lineBreak == nullptr) break;
      nominal = static_cast<const char*>(lineBreak) + 1;
      if (nominal == end) break;
    }
    starts.push_back(nominal);
  }
  return starts;
}

struct Workers {
  std::vector<std::thread> threads;
  std::atomic<bool> cancelled{false};
  ~Workers() {
    cancelled = true;
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

void readInChunks(CharStream& stream, const BallotSection& section, SectionReader& inOrder, size_t chunkCount) {
  const char* const end = stream.windowEnd();
  const std::vector<const char*> starts = chunkStarts(stream.position(), end, chunkCount);
  const size_t chunks = starts.size();
  std::vector<std::unique_ptr<Chunk>> parts(chunks);
  Workers workers;
  workers.threads.resize(chunks);
  const uint64_t chunkTypeLimit = std::max<uint64_t>(1, section.typeLimit / section.threads);
  for (size_t j = 1; j < chunks; ++j) {
    parts[j] = std::make_unique<Chunk>();
    parts[j]->start = starts[j];
    try {
      workers.threads[j] = std::thread(readChunk, std::ref(*parts[j]), j + 1 < chunks ? starts[j + 1] : nullptr, end,
                                       std::cref(section), chunkTypeLimit, std::cref(workers.cancelled));
    } catch (const std::system_error&) {
      // No thread: the chunk is read in order with the rest.
    }
  }

  Election& election = inOrder.sink.types;
  BallotTypeIndex& index = inOrder.sink.index;
  const uint32_t ballots = section.ballotCount;
  std::vector<Chunk*> run;  // read apart, following on, not yet merged
  uint64_t runTypes = 0;
  auto mergePending = [&] {
    if (run.empty()) return;
    mergeRun(run, section.threads, election, index);
    for (Chunk* chunk : run) chunk->types = Election{}, chunk->index = BallotTypeIndex{};
    run.clear();
    runTypes = 0;
  };
  uint32_t b = 0;
  size_t j = 0;  // the chunk the stream stands in
  for (;;) {
    inOrder.stopAt = j + 1 < chunks ? starts[j + 1] : nullptr;
    b = inOrder.read(b, ballots);
    if (b == ballots) return;
    // The next ballot starts in a later chunk: take in those read apart
    // while they follow on.
    for (++j; j < chunks; ++j) {
      std::thread& worker = workers.threads[j];
      if (!worker.joinable()) break;
      worker.join();
      Chunk& chunk = *parts[j];
      const char* at = stream.position();
      if (!chunk.usable || at > chunk.start || chunk.ballots > ballots - b ||
          election.ballotTypeCount + runTypes + chunk.types.ballotTypeCount > section.typeLimit) {
        break;
      }
      const uint64_t gapBreaks = countLineBreaks(at, chunk.start);
      addNotices(election.notices, chunk.notices, stream.line() + gapBreaks);
      b += chunk.ballots;
      stream.advanceTo(chunk.end, gapBreaks + chunk.lineBreaks);
      run.push_back(&chunk);
      runTypes += chunk.types.ballotTypeCount;
      if (b == ballots) break;
    }
    mergePending();
    if (b == ballots) return;
    if (j == chunks) j = chunks - 1;  // the in-order read tells how the file ends
  }
}

}  // namespace

void readBallots(CharStream& stream, const BallotSection& section, Election& election, BallotTypeIndex& index) {
  LineTable lines;
  index.byFirstRow = false;  // the line table finds what the row table would
  SectionReader reader(stream, section, {election, index, lines, election.notices}, section.typeLimit);
  const uint64_t bytes = static_cast<uint64_t>(stream.windowEnd() - stream.position());
  const uint64_t chunks = section.chunkBytes != 0 ? std::min<uint64_t>(section.threads, bytes / section.chunkBytes) : 1;
  if (section.byCharacter) {
    for (uint32_t b = 0; b < section.ballotCount; ++b) reader.readSlowly(b);
  } else if (stream.inMemory() && chunks >= 2) {
    readInChunks(stream, section, reader, chunks);
  } else {
    reader.read(0, section.ballotCount);
  }
  lines.addRepeatsTo(election);
}
