// Block-buffered character stream and the integer syntax of the data file.
#include "input/char_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t blockSize = 1 << 16;
constexpr int64_t saturation = int64_t{1} << 40;  // far beyond 32 bits, so overflow stays visible
}  // namespace

CharStream::CharStream(std::string_view text) : CharStream(text, 1, false) {}

CharStream::CharStream(std::string_view text, uint64_t line, bool afterLineBreak)
    : base_(text.data()), readAt_(text.size()), readTo_(text.size()), next_(text.data()),
      last_(text.data() + text.size()), line_(line), atLineStart_(afterLineBreak) {}

CharStream::CharStream(std::FILE* file) : file_(file), buffer_(blockSize) {
  next_ = last_ = buffer_.data();
}

CharStream::CharStream(int descriptor, uint64_t from, uint64_t to, uint64_t line, bool afterLineBreak)
    : descriptor_(descriptor), readAt_(from), readTo_(to), buffer_(blockSize), line_(line),
      atLineStart_(afterLineBreak) {
  next_ = last_ = buffer_.data();
}

CharStream CharStream::range(uint64_t from, uint64_t to) const {
  if (descriptor_ >= 0) return CharStream(descriptor_, from, to, 1, true);
  CharStream part(std::string_view(base_ + from, static_cast<size_t>(to - from)), 1, true);
  part.base_ = base_;
  part.readAt_ = part.readTo_ = to;
  return part;
}

void CharStream::seekTo(uint64_t to, uint64_t lineBreaks, bool afterLineBreak) {
  if (to == offset()) return;
  line_ += lineBreaks;
  atLineStart_ = afterLineBreak;
  if (descriptor_ < 0) {
    next_ = base_ + to;
    return;
  }
  readAt_ = to;
  next_ = last_ = buffer_.data();
  ended_ = false;
}

// Up to `size` more bytes of the input, 0 at its end or on an error.
size_t CharStream::fetch(char* into, size_t size) {
  size_t got = 0;
  if (file_ != nullptr) {
    got = std::fread(into, 1, size, file_);
    failed_ = got == 0 && std::ferror(file_) != 0;
  } else {
    size = static_cast<size_t>(std::min<uint64_t>(size, readTo_ - readAt_));
    ssize_t n = 0;
    do {
      n = size == 0 ? 0 : pread(descriptor_, into, size, static_cast<off_t>(readAt_));
    } while (n < 0 && errno == EINTR);
    failed_ = n < 0;
    got = n > 0 ? static_cast<size_t>(n) : 0;
  }
  readAt_ += got;
  return got;
}

bool CharStream::refill() {
  if (inMemory() || failed_) return false;
  const size_t got = fetch(buffer_.data(), buffer_.size());
  if (got == 0) {
    ended_ = true;
    return false;
  }
  next_ = buffer_.data();
  last_ = next_ + got;
  if (observer_) observer_(std::string_view(next_, got));
  return true;
}

bool CharStream::extendWindow() {
  if (inMemory() || ended_) return false;
  const size_t kept = static_cast<size_t>(last_ - next_);
  if (kept == buffer_.size()) {
    // A line longer than the buffer: the window grows with it.
    std::vector<char> larger(buffer_.size() * 2);
    std::memcpy(larger.data(), next_, kept);
    buffer_.swap(larger);
  } else if (kept > 0) {
    std::memmove(buffer_.data(), next_, kept);
  }
  next_ = buffer_.data();
  last_ = next_ + kept;
  const size_t got = fetch(buffer_.data() + kept, buffer_.size() - kept);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  if (observer_) observer_(std::string_view(last_, got));
  last_ += got;
  return true;
}

void CharStream::observe(std::function<void(std::string_view bytes)> observer) {
  observer_ = std::move(observer);
  if (observer_ && next_ != last_) observer_(std::string_view(next_, static_cast<size_t>(last_ - next_)));
}

std::string describeChar(int c) {
  if (c == CharStream::end) return "the end of the file";
  if (c == '\n') return "a line break";
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + static_cast<char>(c) + "'";
  char code[16];
  std::snprintf(code, sizeof code, "byte 0x%02X", static_cast<unsigned>(c));
  return code;
}

bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipWhiteSpace(CharStream& stream) {
  while (isWhiteSpace(stream.peek())) stream.get();
}

std::optional<ReadInteger> readInteger(CharStream& stream) {
  skipWhiteSpace(stream);
  bool negative = false;
  int c = stream.peek();
  if (c == '-' || c == '+') {
    negative = c == '-';
    stream.get();
    c = stream.peek();
  }
  if (c < '0' || c > '9') return std::nullopt;
  int64_t magnitude = 0;
  while (c >= '0' && c <= '9') {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > saturation) magnitude = saturation;
    stream.get();
    c = stream.peek();
  }
  ReadInteger result;
  result.value = negative ? -magnitude : magnitude;
  result.outOfRange = result.value < INT32_MIN || result.value > INT32_MAX;
  return result;
}
