// Ballot lines taken from the stream's buffer in batches, the table of lines
// seen before and the fast parser of a line: the way most ballots are read.
// Most ballots are lines that repeat a line seen before, so the table finds
// their type from the line's bytes alone. The first pass over a batch finds
// each line's end and hash and asks for its table entry, the second looks
// them up in order, by then mostly from the cache. A line the table lacks
// is parsed in place; the parser gives up on anything doubtful (an error, a
// format-1 ballot over several lines, the end of the file), which the
// per-character reader then reads and, where it is wrong, names.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input/data_file.h"
#include "input/section_reader.h"
#include "platform/table_memory.h"

// The bytes of a line as 8-byte little-endian words, zero past its end. A
// line of up to shortLine bytes is its three words; a longer one is hashed
// word by word and compared byte by byte.
constexpr uint32_t shortLine = 24;
struct LineKey {
  uint64_t hash = 0;
  uint64_t words[3] = {0, 0, 0};
};

// Ballot lines as written, each with the type it merged into, the notices
// it carries and the ballots it stands for beyond the first (kept in its
// entry, which the lookup has in the cache). A line of the same bytes reads
// the same throughout a section. The entries are the table's buckets
// themselves (linear probing, at most half full), so a lookup is one cache
// line, asked for as the line is found.
class LineTable {
public:
  static constexpr uint32_t inlineBytes = 40;
  struct alignas(64) Entry {
    uint64_t hash = 0;
    uint64_t text[inlineBytes / 8] = {0, 0, 0, 0, 0};  // the line, zero behind it; a long line's offset in longText_
    uint32_t type = 0, length = 0;                      // length 0: an empty bucket (a line holds its leading number)
    uint32_t repeats = 0;                               // ballots beyond the first, not yet in the type's weight
    uint8_t flags = 0;
  };

  LineTable() : entries_(1024) {}

  static constexpr size_t none = SIZE_MAX;
  // The line's bucket, or none.
  size_t find(const char* line, uint32_t length, const LineKey& key) const {
    const size_t mask = entries_.size() - 1;
    for (size_t b = key.hash & mask;; b = (b + 1) & mask) {
      const Entry& e = entries_[b];
      if (e.length == 0) return none;
      if (e.hash != key.hash || e.length != length) continue;
      if (std::endian::native == std::endian::little && length <= shortLine) {
        if (((e.text[0] ^ key.words[0]) | (e.text[1] ^ key.words[1]) | (e.text[2] ^ key.words[2])) == 0) return b;
        continue;
      }
      const char* stored = length <= inlineBytes ? reinterpret_cast<const char*>(e.text) : longText_.data() + e.text[0];
      if (std::memcmp(stored, line, length) == 0) return b;
    }
  }
  Entry& operator[](size_t bucket) { return entries_[bucket]; }
  const Entry& operator[](size_t bucket) const { return entries_[bucket]; }
  // The line's bucket and the next, where a fifth of the lines end up.
  void prefetch(uint64_t hash) const {
    const size_t mask = entries_.size() - 1;
    prefetchLine(&entries_[hash & mask]);
    prefetchLine(&entries_[(hash + 1) & mask]);
  }
  size_t size() const { return count_; }

  void insert(const char* line, uint32_t length, const LineKey& key, uint32_t type, uint8_t flags) {
    if ((count_ + 1) * 2 > entries_.size()) grow();
    Entry& e = entries_[emptyBucket(entries_, key.hash)];
    ++count_;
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
  }

  // The repeated ballots into their types' weights.
  void addRepeatsTo(Election& types) {
    for (Entry& e : entries_) {
      if (e.length == 0) continue;
      types.ballotTypeWeights[e.type] += e.repeats;
      e.repeats = 0;
    }
  }

private:
  using Entries = std::vector<Entry, HugePageAllocator<Entry>>;
  static size_t emptyBucket(const Entries& entries, uint64_t hash) {
    const size_t mask = entries.size() - 1;
    size_t b = hash & mask;
    while (entries[b].length != 0) b = (b + 1) & mask;
    return b;
  }
  void grow() {
    Entries larger(entries_.size() * 2);
    for (const Entry& e : entries_) {
      if (e.length != 0) larger[emptyBucket(larger, e.hash)] = e;
    }
    entries_.swap(larger);
  }
  Entries entries_;
  size_t count_ = 0;
  std::vector<char> longText_;
};

// Reads ballots through `slow`'s stream into its sink, a batch of lines at a
// time, handing each ballot that is not plain to `slow`. In order, its errors
// are the data file's; apart (a chunk on a worker), any error just ends the chunk.
struct LineReader {
  LineReader(SectionReader& slow, LineTable& lines)
      : slow(slow), stream(slow.stream), section(slow.section), sink(slow.sink), lines(lines) {}

  SectionReader& slow;
  CharStream& stream;
  const BallotSection& section;
  TypeSink& sink;
  LineTable& lines;
  static constexpr uint64_t noStop = UINT64_MAX;
  uint64_t stopAt = noStop;  // a ballot that starts at this offset or later belongs to the next chunk
  bool apart = false;            // reading a chunk on its own: the end of the file ends it
  const std::atomic<bool>* cancelled = nullptr;
  // A chunk's reader first looks a line up in the table of the lines read
  // before the chunks (read only while it reads), counting its ballots by
  // that table's types in sharedWeights; only the lines missing there go
  // into its own table and types.
  const LineTable* shared = nullptr;
  std::vector<uint32_t> sharedWeights;
  // The bytes looked at to find lines and parse them: what a bound on rescans is checked on.
  uint64_t scannedBytes = 0;

  // Reads ballots `first` on, below `count`, until one starts at stopAt;
  // returns the number of the next ballot.
  uint32_t read(uint32_t first, uint32_t count);

 private:
  enum class Next { more, extend, slow, stop };
  struct Staged;
  struct Batch;
  struct ParsedLine;
  void stage(Batch& batch, const char* p, uint32_t wanted);
  uint32_t take(const Batch& batch, uint32_t wanted, Next& next, bool& followOn);
  ParsedLine parseLine(const char* p, const char* end);
  bool takeKnown(const char* p, uint32_t length, const LineKey& key, uint64_t line);
};
