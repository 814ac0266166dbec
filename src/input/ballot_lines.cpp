// Ballot lines in batches from the stream's buffer, and their fast parser.
#include "input/ballot_lines.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// A signed number at p, saturated as readInteger saturates; p moved past it.
bool parseNumber(const char*& p, const char* end, int64_t& value) {
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == end || !isDigit(*p)) return false;
  int64_t magnitude = 0;
  for (; p < end && isDigit(*p); ++p) magnitude = std::min(magnitude * 10 + (*p - '0'), saturation);
  value = negative ? -magnitude : magnitude;
  return true;
}

// The leading number of the line at p: its flag, and p moved past it.
bool parseLeadingNumber(const char*& p, const char* end, uint8_t& flags) {
  int64_t value = 0;
  if (!parseNumber(p, end, value)) return false;
  if (value != 1 || value < INT32_MIN || value > INT32_MAX) flags |= leadingNumberFlag;
  return true;
}

// Where the format-1 ballot at p ends, its numbers apart by blanks: behind
// its last digit; null for anything else, which the parser then decides.
const char* formatOneBallotEnd(const char* p, const char* end, uint32_t candidates) {
  for (uint32_t number = 0; number <= candidates; ++number) {
    if (number > 0) {
      if (p == end || !isBlank(*p)) return nullptr;
      while (p < end && isBlank(*p)) ++p;
    }
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end || !isDigit(*p)) return nullptr;
    while (p < end && isDigit(*p)) ++p;
  }
  return p;
}

}  // namespace

struct LineReader::Staged {  // a ballot line found
  const char* start;     // the leading number's first byte
  const char* end;       // the line break, or the end of the input
  uint32_t blankBreaks;  // line breaks before start
  LineKey key;
};

// A line parsed in place: its row, notices and where the ballot ends.
struct LineReader::ParsedLine {
  bool parsed = false;    // false: read it a character at a time
  bool wholeLine = true;  // the ballot fills its line (a format-1 ballot may end before)
  const char* end = nullptr;
  uint8_t flags = 0;
};

// Lines found ahead of their reading, each with its key; the table
// entries of a batch are asked for while the batch before it is read.
struct LineReader::Batch {
  Staged lines[batchSize];
  uint32_t count = 0;
  const char* after = nullptr;  // behind the last line
  Next next = Next::more;       // what comes after the last line: more lines, or what stopped the batch
};

// Reads ballots `first` on, below `count`, until one starts at stopAt;
// returns the number of the next ballot. After a ballot read slowly the
// batches start again from one line and double while they are read whole,
// so lines staged and then dropped never add up to more than those read.
uint32_t LineReader::read(uint32_t first, uint32_t count) {
  uint32_t b = first;
  Batch batches[2];
  Batch* current = &batches[0];
  Batch* upcoming = &batches[1];
  bool staged = false;
  uint32_t stride = batchSize;
  while (b < count) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) break;
    if (!staged) stage(*current, stream.position(), std::min(stride, count - b));
    staged = stride == batchSize && current->next == Next::more && current->count > 0 && b + current->count < count;
    if (staged) stage(*upcoming, current->after, std::min(stride, count - b - current->count));
    Next next = current->next;
    bool followOn = false;
    b += take(*current, count - b, next, followOn);
    if (followOn) stride = std::min(batchSize, 2 * stride);
    if (staged && followOn) {
      std::swap(current, upcoming);
      continue;
    }
    staged = false;
    if (next == Next::stop) break;
    if (next == Next::extend) {
      stream.extendWindow();
    } else if (next == Next::slow && b < count) {
      slow.readSlowly(b);
      ++b;
      stride = 1;
    }
  }
  return b;
}

// Finds up to `wanted` ballot lines from p: their starts, ends and keys.
void LineReader::stage(Batch& batch, const char* p, uint32_t wanted) {
  const char* const from = p;
  const char* const end = stream.windowEnd();
  const bool endOfInput = stream.windowReachesEnd();
  const char* breaks[batchSize + 64];  // a block's line breaks may go past those wanted
  uint32_t breakCount = 0, nextBreak = 0;
  const char* indexedTo = findLineBreaks(p, end, wanted, breaks, breakCount);
  const char* stop = nullptr;  // stopAt in the window
  if (stopAt != noStop) {
    const uint64_t at = stream.offset() + static_cast<uint64_t>(p - stream.position());
    if (stopAt <= at) {
      stop = p;
    } else if (stopAt - at <= static_cast<uint64_t>(end - p)) {
      stop = p + (stopAt - at);
    }
  }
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
    if (stop != nullptr && q >= stop) {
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
    LineKey key;  // a line too long for the table is not looked up
    if (std::endian::native == std::endian::little && length <= shortLine && end - q >= static_cast<ptrdiff_t>(shortLine)) {
      key = shortKeyInPlace(q, length);
    } else if (length <= longestCachedLine) {
      key = keyOf(q, length);
    }
    batch.lines[k++] = {q, e, blankBreaks, key};
    (shared != nullptr ? *shared : lines).prefetch(key.hash);
    p = e == end ? e : e + 1;
  }
  batch.count = k;
  batch.after = p;
  scannedBytes += static_cast<uint64_t>(p - from);
}

// Reads the batch's ballots from the stream's position, which is where the
// batch starts, but no more than `wanted`; returns how many it read. A line
// that is not an ordinary ballot ends the batch before it (`next` says to
// read it slowly); format-1 ballots that share a line are read one after
// another in place. `followOn`: the whole batch was read, and the stream
// stands behind it.
uint32_t LineReader::take(const Batch& batch, uint32_t wanted, Next& next, bool& followOn) {
  const char* const end = stream.windowEnd();
  uint64_t lineBreaks = 0;  // read in this batch, not yet given to the stream
  const char* done = stream.position();
  uint32_t taken = 0, i = 0;
  for (; i < batch.count && taken < wanted; ++i) {
    const Staged& s = batch.lines[i];
    const uint64_t line = stream.line() + lineBreaks + s.blankBreaks;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(s.end - s.start, UINT32_MAX));
    const char* const after = s.end == end ? end : s.end + 1;
    const uint32_t afterBreaks = s.blankBreaks + (s.end != end);
    if (length <= longestCachedLine) {
      if (takeKnown(s.start, length, s.key, line)) {
        lineBreaks += afterBreaks;
        done = after;
        ++taken;
        continue;
      }
    }
    const char* p = s.start;
    ParsedLine parsed = parseLine(p, s.end);
    scannedBytes += static_cast<uint64_t>((parsed.parsed ? parsed.end : s.end) - p);
    if (!parsed.parsed) {
      stream.advanceTo(done, lineBreaks);
      next = Next::slow;
      return taken;
    }
    if (parsed.flags != 0) noteFlags(sink.notices, parsed.flags, line);
    uint32_t typesBefore = sink.types.ballotTypeCount;
    const uint32_t type = sink.add(slow.row.data());
    ++taken;
    if (parsed.wholeLine && length <= longestCachedLine &&
        lines.size() < 4 * uint64_t{sink.types.ballotTypeCount} + 4096) {
      lines.insert(s.start, length, s.key, type, parsed.flags);
    }
    // More ballots on this line, each starting where the one before ended.
    while (!parsed.wholeLine) {
      if (sink.types.ballotTypeCount > typesBefore && sink.types.ballotTypeCount > slow.typeLimit) {
        stream.advanceTo(parsed.end, lineBreaks + s.blankBreaks);
        slow.checkTypeCount();
      }
      if (taken == wanted) {
        stream.advanceTo(parsed.end, lineBreaks + s.blankBreaks);
        next = Next::more;
        return taken;
      }
      p = parsed.end;
      typesBefore = sink.types.ballotTypeCount;
      // A ballot inside a line is found in the table by its own bytes, as a
      // line of just those bytes would be.
      const char* const ballotEnd = formatOneBallotEnd(p, s.end, section.candidateCount);
      const uint32_t ballotLength = ballotEnd != nullptr ? static_cast<uint32_t>(ballotEnd - p) : 0;
      LineKey key;
      if (ballotEnd != nullptr && ballotLength <= longestCachedLine) {
        key = keyOf(p, ballotLength);
        scannedBytes += ballotLength;
        if (takeKnown(p, ballotLength, key, line)) {
          ++taken;
          parsed.end = ballotEnd;
          while (parsed.end < s.end && isBlank(*parsed.end)) ++parsed.end;
          parsed.wholeLine = parsed.end == s.end;
          continue;
        }
      }
      parsed = parseLine(p, s.end);
      scannedBytes += static_cast<uint64_t>((parsed.parsed ? parsed.end : s.end) - p);
      if (!parsed.parsed) {
        stream.advanceTo(p, lineBreaks + s.blankBreaks);
        next = Next::slow;
        return taken;
      }
      if (parsed.flags != 0) noteFlags(sink.notices, parsed.flags, line);
      const uint32_t ballotType = sink.add(slow.row.data());
      ++taken;
      if (ballotEnd != nullptr && ballotLength <= longestCachedLine &&
          lines.size() < 4 * uint64_t{sink.types.ballotTypeCount} + 4096) {
        lines.insert(p, ballotLength, key, ballotType, parsed.flags);
      }
    }
    lineBreaks += afterBreaks;
    done = after;
    if (sink.types.ballotTypeCount > typesBefore && sink.types.ballotTypeCount > slow.typeLimit) {
      stream.advanceTo(done, lineBreaks);
      slow.checkTypeCount();
    }
  }
  stream.advanceTo(done, lineBreaks);
  followOn = i == batch.count;
  return taken;
}

// One more ballot of a line seen before, here or in the shared table.
bool LineReader::takeKnown(const char* p, uint32_t length, const LineKey& key, uint64_t line) {
  uint8_t flags = 0;
  if (size_t b = shared != nullptr ? shared->find(p, length, key) : LineTable::none; b != LineTable::none) {
    ++sharedWeights[(*shared)[b].type];
    flags = (*shared)[b].flags;
  } else if (b = lines.find(p, length, key); b != LineTable::none) {
    ++lines[b].repeats;
    flags = lines[b].flags;
  } else {
    return false;
  }
  if (flags != 0) noteFlags(sink.notices, flags, line);
  return true;
}

LineReader::ParsedLine LineReader::parseLine(const char* p, const char* end) {
  ParsedLine result;
  if (!parseLeadingNumber(p, end, result.flags)) return result;
  std::fill(slow.row.begin(), slow.row.end(), unranked);
  const uint32_t candidates = section.candidateCount;
  if (section.ballotFormat == 1) {
    bool ranksAnyone = false;
    for (uint32_t c = 0; c < candidates; ++c) {
      while (p < end && isBlank(*p)) ++p;
      int64_t value = 0;
      if (!parseNumber(p, end, value)) return result;
      if (value < INT32_MIN || value > INT32_MAX) return result;
      slow.row[c] = static_cast<uint32_t>(value);
      ranksAnyone |= slow.row[c] != unranked;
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
      slow.enterCandidate(candidate, rank);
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
      if (number > 0) slow.enterCandidate(static_cast<uint32_t>(number - 1), rank);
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
