// Reading a data file through a block buffer, a character at a time or a
// window of buffered bytes at a time, with the integer syntax of the data
// file and the line number for messages. A stream in memory or on a file
// descriptor can be read from any byte on and hand out streams over byte
// ranges of the same input, which threads can read at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CharStream {
public:
  static constexpr int end = -1;

  explicit CharStream(std::string_view text);  // reads from memory: a test's text or a file read whole
  // Memory whose first byte stands on `line`, after a line break or not.
  CharStream(std::string_view text, uint64_t line, bool afterLineBreak);
  explicit CharStream(std::FILE* file);        // reads the file in blocks; does not close it
  // Reads bytes [from, to) of the open file in blocks, as pieces at given
  // offsets, so streams on other ranges of it can be read beside it; the
  // first byte stands on `line`. Does not close it.
  CharStream(int descriptor, uint64_t from, uint64_t to, uint64_t line = 1, bool afterLineBreak = false);

  int peek() {
    if (next_ == last_ && !refill()) return end;
    return static_cast<unsigned char>(*next_);
  }
  int get() {
    const int c = peek();
    if (c != end) {
      ++next_;
      atLineStart_ = c == '\n';
      line_ += atLineStart_;
    }
    return c;
  }
  // Lets `observer` see every byte of the input once, in order, as it is
  // read (for a digest of the file). Call it before the first read.
  void observe(std::function<void(std::string_view bytes)> observer);

  // The bytes buffered and not yet read: [position(), windowEnd()).
  const char* position() const { return next_; }
  const char* windowEnd() const { return last_; }
  // True when the window ends where the input does (memory, or a file read to its end).
  bool windowReachesEnd() const { return inMemory() || ended_; }
  bool inMemory() const { return file_ == nullptr && descriptor_ < 0; }
  // Whether the input can be read from any byte on (in memory or on a descriptor).
  bool readsInRanges() const { return file_ == nullptr; }
  // The input's offset of position(), and the end of the input (of its range).
  uint64_t offset() const { return readAt_ - static_cast<uint64_t>(last_ - next_); }
  uint64_t rangeEnd() const { return readTo_; }
  bool atLineStart() const { return atLineStart_; }
  // A stream over bytes [from, to) of the same input, its first byte on line 1
  // after a line break; only where readsInRanges(). Offsets stay the input's.
  CharStream range(uint64_t from, uint64_t to) const;
  // Goes on reading at `to`, which stands `lineBreaks` line breaks on; only
  // forward, where readsInRanges().
  void seekTo(uint64_t to, uint64_t lineBreaks, bool afterLineBreak);
  // Reads [position(), to), which holds `lineBreaks` line breaks, as get() would.
  void advanceTo(const char* to, uint64_t lineBreaks) {
    if (to == next_) return;
    line_ += lineBreaks;
    atLineStart_ = to[-1] == '\n';
    next_ = to;
  }
  // Reads more of the file behind the unread bytes, keeping them; false when
  // nothing more comes (the end of the file or a read error).
  bool extendWindow();

  uint64_t line() const { return line_; }  // 1-based line of the next character
  uint64_t lastLine() const { return line_ - atLineStart_; }  // line of the last character read
  bool failed() const { return failed_; }  // a read error, not the end of the file

private:
  bool refill();
  size_t fetch(char* into, size_t size);

  std::FILE* file_ = nullptr;
  int descriptor_ = -1;
  const char* base_ = nullptr;  // in memory: where offset 0 stands
  uint64_t readAt_ = 0;         // the offset behind the window
  uint64_t readTo_ = UINT64_MAX;
  std::function<void(std::string_view)> observer_;
  std::vector<char> buffer_;
  const char* next_ = nullptr;
  const char* last_ = nullptr;
  uint64_t line_ = 1;
  bool atLineStart_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// A signed decimal integer; `outOfRange` when its value does not fit in 32 bits.
struct ReadInteger {
  int64_t value = 0;
  bool outOfRange = false;
};

// A character as a message names it: 'x', a line break, the end of the file, or its byte.
std::string describeChar(int c);

bool isWhiteSpace(int c);
void skipWhiteSpace(CharStream& stream);

// Optional white space, an optional sign and digits. Without a digit the
// character that stopped the number is left unread and the result is empty.
// White space behind the number is left unread too.
std::optional<ReadInteger> readInteger(CharStream& stream);
