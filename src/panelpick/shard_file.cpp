// Shard files written and read back, checked before any of them is used.
#include "panelpick/shard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "input/input_error.h"
#include "input/output_file.h"
#include "platform/file_contents.h"
#include "results/sha256.h"

namespace {

// Saves the engine runs of a range of candidate sets as a checksummed file and joins such files
// into one strength table. Writing goes from header text through records to a digest of both.
// Merging opens and checks every file on its own, then against the election, then all together for
// gaps and overlaps, and changes the run only after that. The records are then replayed in set
// order through one engine and one set of refinement counters, so the order of the sets matters.
// Writer, reader and size forecast share the constants below and must change together.
constexpr const char* formatLine = "panelpick shard 1\n";
constexpr size_t recordBytes = 16;
// 74 bytes, the newline included. The length is fixed, so the reader finds the checksum line by
// counting back from the end of the file.
constexpr size_t checksumLineBytes = 9 + 64 + 1;  // "checksum " and the digest's hex

// The lines stand in the order in which openShard asks for them; a line moved or added here has to
// move there too.
std::string headerText(const ShardHeader& h) {
  // Six numbers of at most 10 digits and 37 characters of text and newlines come to 97, so 160
  // leaves room to spare.
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                "candidates %" PRIu32 "\nseats %" PRIu32 "\nshard %" PRIu32 " of %" PRIu32 "\nsets %" PRIu32
                " %" PRIu32 "\n",
                h.candidateCount, h.seatCount, h.shardIndex, h.shardCount, h.firstSet, h.endSet);
  return std::string(formatLine) + "version " + h.version + "\ndata " + h.dataSha256 + "\n" + numbers;
}

// The subtraction is done in 32 bits before widening, so endSet must not lie below firstSet. 100
// sets at 6 seats give 100 * 7 = 700 runs.
uint64_t runCount(const ShardHeader& h) { return uint64_t{h.endSet - h.firstSet} * (h.seatCount + 1); }

// Shifting instead of copying memory keeps the file the same whatever the machine's byte order:
// 258 in 4 bytes becomes 2, 1, 0, 0.
void putLittleEndian(char* at, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<char>(value >> (8 * i));
}

uint64_t getLittleEndian(const char* at, unsigned bytes) {
  uint64_t value = 0;
  // Through unsigned char first: where char is signed, a byte of 0x80 or more would otherwise
  // widen to a negative number and set all the higher bits.
  for (unsigned i = 0; i < bytes; ++i) value |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  return value;
}

// Copies the bit pattern, so a strength comes back exactly, with no rounding through decimal text.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

RunResult readRecord(const char* at) {
  RunResult result;
  result.strength = fromBits(getLittleEndian(at, 8));
  result.firstBudget = static_cast<uint32_t>(getLittleEndian(at + 8, 4));
  result.steps = static_cast<uint32_t>(getLittleEndian(at + 12, 4));
  // The record has no flag of its own: a first budget of 0 marks a run that did not refine, as
  // writeShardFile stores it.
  result.refined = result.firstBudget != 0;
  return result;
}

// Turns the 0-based half-open range into the 1-based inclusive one that people read: [100, 200)
// gives "sets 101 to 200", [4, 5) gives "set 5". The range must not be empty; shardSummary words
// that case itself.
std::string setsText(uint32_t first, uint32_t end) {
  return end - first == 1 ? "set " + std::to_string(first + 1)
                          : "sets " + std::to_string(first + 1) + " to " + std::to_string(end);
}

std::string shardName(const ShardHeader& h) {
  return "shard " + std::to_string(h.shardIndex) + " of " + std::to_string(h.shardCount);
}

// One shard file, read whole and checked on its own.
struct OpenShard {
  std::string path, shown;  // as given, and as a message shows it
  ShardHeader header;
  std::unique_ptr<FileContents> file;
  // Offset in the file of the first record, just past the header; set once the header has been
  // read.
  size_t recordsAt = 0;
};

// Does not return, so callers use it as a guard and go on as if the condition held.
[[noreturn]] void damaged(const OpenShard& shard, const std::string& what) {
  throw InputError("the shard file " + shard.shown + " is damaged: " + what);
}

// Reads the header's line `key` and returns what follows the key and a blank.
std::string headerValue(const OpenShard& shard, size_t& at, const char* key) {
  const char* begin = shard.file->bytes + at;
  const size_t left = shard.file->size - at;
  // The contents are searched by length, not as a C string, and at most 200 bytes ahead, so a file
  // without newlines does not get scanned to its end.
  const void* lineEnd = std::memchr(begin, '\n', std::min<size_t>(left, 200));
  const size_t keyLength = std::strlen(key);
  if (lineEnd == nullptr) damaged(shard, "its header ends early");
  const size_t length = static_cast<const char*>(lineEnd) - begin;
  // The length is tested first, which keeps the key comparison and the look at the blank inside
  // this line.
  if (length <= keyLength || std::memcmp(begin, key, keyLength) != 0 || begin[keyLength] != ' ') {
    damaged(shard, std::string("its header has no \"") + key + "\" line where one belongs");
  }
  // Moves past the newline to the next line, so the calls must follow the order of the header. For
  // "seats 5" the length is 7 and the key takes 5, which leaves the one character "5".
  at += length + 1;
  return std::string(begin + keyLength + 1, length - keyLength - 1);
}

uint32_t headerNumber(const OpenShard& shard, const std::string& text) {
  // At most 10 digits and nothing else are let through before the conversion, so std::stoull can
  // neither throw nor accept a sign. 4294967295 passes, 4294967296 does not.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > UINT32_MAX) {
    damaged(shard, "its header holds \"" + printableText(text) + "\" where a number belongs");
  }
  return static_cast<uint32_t>(std::stoull(text));
}

// Reads the file and checks that it is a whole shard file as this build
// writes them: its format, its size and its checksum.
OpenShard openShard(const std::string& path) {
  OpenShard shard;
  shard.path = path;
  shard.shown = printableText(path);
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A failed open reports its own errno; a descriptor that opened but is no regular file, such
    // as a directory, gets EINVAL, which the message words as "not a regular file".
    const int error = descriptor < 0 ? errno : EINVAL;
    if (descriptor >= 0) close(descriptor);
    throw InputError("cannot read the shard file " + shard.shown + ": " +
                     (error == EINVAL ? std::string("not a regular file") : std::strerror(error)));
  }
  // Read, not mapped: a shard truncated by another process while it is
  // merged then says so instead of ending the merge with SIGBUS.
  const std::optional<FileState> state = fileState(descriptor);
  // A missing file state and a failed read both end up as nullopt and share one message below.
  std::optional<FileContents> contents = state ? readFileContents(descriptor, *state) : std::nullopt;
  close(descriptor);
  if (!contents) throw InputError("cannot read the shard file " + shard.shown + ": it does not fit in memory");
  if (contents->changed) throw InputError("the shard file " + shard.shown + " changed while it was read");
  shard.file = std::make_unique<FileContents>(std::move(*contents));
  const size_t formatLength = std::strlen(formatLine);
  const size_t size = shard.file->size;
  if (size == 0) throw InputError("the shard file " + shard.shown + " is empty");
  // Compares all but the last two characters, the format number and the newline. A file that
  // starts "panelpick shard 2" thus passes here and gets the message about the format below, not
  // the one about a foreign file.
  if (size < formatLength || std::memcmp(shard.file->bytes, formatLine, formatLength - 2) != 0) {
    throw InputError(shard.shown + " is not a panelpick shard file");
  }
  if (std::memcmp(shard.file->bytes, formatLine, formatLength) != 0) {
    throw InputError("the shard file " + shard.shown + " has a format this build does not read");
  }
  size_t at = formatLength;
  ShardHeader& h = shard.header;
  h.version = headerValue(shard, at, "version");
  h.dataSha256 = headerValue(shard, at, "data");
  h.candidateCount = headerNumber(shard, headerValue(shard, at, "candidates"));
  h.seatCount = headerNumber(shard, headerValue(shard, at, "seats"));
  // Declarators in one declaration are initialized from left to right, so the "shard" line is read
  // before the "sets" line, as they stand in the file.
  const std::string index = headerValue(shard, at, "shard"), range = headerValue(shard, at, "sets");
  const size_t of = index.find(" of "), blank = range.find(' ');
  if (of == std::string::npos || blank == std::string::npos) damaged(shard, "its header cannot be read");
  h.shardIndex = headerNumber(shard, index.substr(0, of));
  h.shardCount = headerNumber(shard, index.substr(of + 4));
  h.firstSet = headerNumber(shard, range.substr(0, blank));
  h.endSet = headerNumber(shard, range.substr(blank + 1));
  // runCount relies on this: the set difference cannot wrap, and a seat count below another 32-bit
  // number can take the + 1. Equal ends are allowed, as a shard may hold no sets.
  if (h.endSet < h.firstSet || h.seatCount >= h.candidateCount) damaged(shard, "its header cannot be read");
  shard.recordsAt = at;

  // Header, records and checksum line. 700 runs take 11200 bytes between the header and the last
  // 74. Checked before hashing, so that a file cut short is called truncated instead of failing
  // its checksum.
  const uint64_t expected = at + runCount(h) * recordBytes + checksumLineBytes;
  if (size != expected) {
    throw InputError("the shard file " + shard.shown + " is " + (size < expected ? "truncated" : "damaged") +
                     ": it holds " + std::to_string(size) + " bytes where its header gives " +
                     std::to_string(expected));
  }
  // The digest covers the header as well as the records, so a changed digit in the header that
  // leaves the size alone still shows.
  const size_t checked = size - checksumLineBytes;
  Sha256 digest;
  digest.add(std::string_view(shard.file->bytes, checked));
  const std::string checksum(shard.file->bytes + checked, checksumLineBytes);
  if (checksum != "checksum " + digest.hex() + "\n") damaged(shard, "its checksum does not match its contents");
  return shard;
}

// The shard belongs to this count: this build, this data file, its range.
void checkBelongs(const OpenShard& shard, const std::string& dataSha256, uint32_t candidateCount,
                  uint32_t seatCount, uint32_t setCount) {
  const ShardHeader& h = shard.header;
  // The build is compared before the data, so a shard of another version is reported as that,
  // whatever else differs.
  if (h.version != PANEL_VERSION) {
    throw InputError("the shard file " + shard.shown + " was computed by panelpick " + printableText(h.version) +
                     ", this is " PANEL_VERSION ": compute the shards and merge them with one build");
  }
  if (h.dataSha256 != dataSha256 || h.candidateCount != candidateCount || h.seatCount != seatCount) {
    throw InputError("the shard file " + shard.shown + " is from another data file (SHA-256 " +
                     printableText(h.dataSha256.substr(0, 16)) + "..., this one's is " + dataSha256.substr(0, 16) +
                     "...)");
  }
  const SetRange range = h.shardIndex >= 1 && h.shardIndex <= h.shardCount
                             ? shardRange(setCount, h.shardIndex, h.shardCount)
                             : SetRange{1, 0};
  if (range.first != h.firstSet || range.end != h.endSet) damaged(shard, "its sets are not those of its shard");
}

// The first sets that no shard holds, as a message names them: the shards
// missing, when all of them cut the sets alike.
std::string missingText(const std::vector<OpenShard>& shards, uint32_t first, uint32_t end, uint32_t setCount) {
  std::string text = setsText(first, end) + " of " + std::to_string(setCount) + (end - first == 1 ? " is" : " are") +
                     " in none of the shards given";
  // Shard numbers mean something only when all files cut the sets into the same number of shards;
  // otherwise the message names just the sets.
  const uint32_t n = shards.front().header.shardCount;
  for (const OpenShard& shard : shards) {
    if (shard.header.shardCount != n) return text;
  }
  std::vector<uint32_t> missing;
  for (uint32_t k = 1; k <= n; ++k) {
    const SetRange range = shardRange(setCount, k, n);
    // Keeps the shards that hold sets and touch the gap. With 10 sets in 3 shards and the second
    // file left out, the gap is [3, 6) and the message names shard 2 of 3.
    if (range.first < range.end && range.first < end && first < range.end) missing.push_back(k);
  }
  if (missing.empty()) return text;
  const std::string which = missing.size() == 1 ? "shard " + std::to_string(missing.front())
                                                : "shards " + std::to_string(missing.front()) + " to " +
                                                      std::to_string(missing.back());
  return text + ": " + which + " of " + std::to_string(n) + (missing.size() == 1 ? " is" : " are") + " missing";
}

// Every set in exactly one shard; returns the shards in set order.
std::vector<const OpenShard*> coverage(const std::vector<OpenShard>& shards, uint32_t setCount) {
  std::vector<const OpenShard*> order;
  for (const OpenShard& shard : shards) {
    // Shards without sets add nothing to the coverage and would only disturb the comparison of
    // neighbours below.
    if (shard.header.firstSet < shard.header.endSet) order.push_back(&shard);
  }
  // The pointers lead into `shards`, which must not grow or move while the order is in use. Being
  // stable, the sort leaves files with the same start in the order given.
  std::stable_sort(order.begin(), order.end(), [](const OpenShard* a, const OpenShard* b) {
    return a->header.firstSet < b->header.firstSet;
  });
  // Sets [0, covered) are held by the shards passed so far. Sorted by start, the next one must
  // begin exactly there: later is a gap, earlier an overlap. Shards from different cuts can still
  // fit, such as 1 of 2 with 3 and 4 of 4.
  uint32_t covered = 0;
  const OpenShard* previous = nullptr;
  for (const OpenShard* shard : order) {
    const ShardHeader& h = shard->header;
    if (h.firstSet > covered) throw InputError(missingText(shards, covered, h.firstSet, setCount));
    if (h.firstSet < covered) {
      // `previous` is set here: a start below `covered` needs a covered count above 0, which an
      // earlier shard has left.
      const ShardHeader& p = previous->header;
      const std::string both =
          p.shardIndex == h.shardIndex && p.shardCount == h.shardCount
              ? "are both " + shardName(h)
              : "overlap: both hold " + setsText(h.firstSet, std::min(covered, h.endSet));
      throw InputError("the shard files " + previous->shown + " and " + shard->shown + " " + both);
    }
    covered = h.endSet;
    previous = shard;
  }
  // The loop sees gaps only in front of a shard; this finds the one after the last, or the whole
  // range when no shard holds a set.
  if (covered < setCount) throw InputError(missingText(shards, covered, setCount, setCount));
  return order;
}

}  // namespace

// Neighbouring shards compute their common boundary by the same formula, so they meet without gap
// or overlap. 10 sets in 3 shards give the boundaries 0, 3, 6, 10; 3 sets in 4 shards give 0, 0,
// 1, 2, 3, the first shard being empty. The product is taken in 64 bits because it can pass 32.
// shardIndex must be 1 to shardCount.
SetRange shardRange(uint32_t setCount, uint32_t shardIndex, uint32_t shardCount) {
  auto boundary = [&](uint32_t k) { return static_cast<uint32_t>(uint64_t{setCount} * k / shardCount); };
  return {boundary(shardIndex - 1), boundary(shardIndex)};
}

ShardHeader shardHeader(const Election& election, const std::string& dataSha256, uint32_t shardIndex,
                        uint32_t shardCount) {
  ShardHeader header;
  header.dataSha256 = dataSha256;
  header.candidateCount = election.candidateCount;
  header.seatCount = election.seatCount;
  header.shardIndex = shardIndex;
  header.shardCount = shardCount;
  // The same cut that checkBelongs computes again at the merge; the two must agree or the shard is
  // refused.
  const SetRange range = shardRange(binomial(election.candidateCount, election.seatCount + 1), shardIndex, shardCount);
  header.firstSet = range.first;
  header.endSet = range.end;
  return header;
}

std::string shardSummary(const ShardHeader& header) {
  const uint64_t runs = runCount(header);
  return shardName(header) + ": " +
         (header.firstSet == header.endSet ? std::string("no sets") : setsText(header.firstSet, header.endSet)) +
         " of " + std::to_string(binomial(header.candidateCount, header.seatCount + 1)) + ", " +
         std::to_string(runs) + " engine run" + (runs == 1 ? "" : "s");
}

// Adds up the same parts as the size check in openShard, so the size is known before the runs are
// done.
uint64_t shardFileBytes(const ShardHeader& header) {
  return headerText(header).size() + runCount(header) * recordBytes + checksumLineBytes;
}

// `runs` must hold runCount(header) results, set by set and member by member: a different number
// makes openShard refuse the file, as the header gives the size.
void writeShardFile(const std::string& path, const ShardHeader& header, const std::vector<RunResult>& runs) {
  writeFileReplacing(path, [&](std::FILE* file) {
    Sha256 digest;
    // What goes through here is both hashed and written, which keeps the digest in step with the
    // file.
    auto put = [&](std::string_view bytes) {
      digest.add(bytes);
      std::fwrite(bytes.data(), 1, bytes.size(), file);
    };
    put(headerText(header));
    // Records are packed in pieces of up to 65536, 1 MiB at a time, so a large shard is not held a
    // second time in memory. With no runs the buffer is empty and the loop is not entered.
    std::vector<char> records(std::min<size_t>(runs.size(), 1 << 16) * recordBytes);
    for (size_t done = 0; done < runs.size();) {
      const size_t piece = std::min(runs.size() - done, records.size() / recordBytes);
      for (size_t i = 0; i < piece; ++i) {
        const RunResult& result = runs[done + i];
        // A refined run enters its loop with a budget of at least one step,
        // so 0 can say that it did not refine.
        char* at = records.data() + i * recordBytes;
        putLittleEndian(at, bitsOf(result.strength), 8);
        putLittleEndian(at + 8, result.refined ? result.firstBudget : 0, 4);
        putLittleEndian(at + 12, result.refined ? result.steps : 0, 4);
      }
      put(std::string_view(records.data(), piece * recordBytes));
      done += piece;
    }
    const std::string checksum = "checksum " + digest.hex() + "\n";
    // Written past `put`, since the digest covers just the bytes before this line.
    std::fwrite(checksum.data(), 1, checksum.size(), file);
  });
}

uint64_t mergeShards(PickRun& run, const Election& election, const std::string& dataSha256,
                     const std::vector<std::string>& paths) {
  const uint32_t m = election.seatCount, c = election.candidateCount;
  const uint32_t setCount = binomial(c, m + 1);
  std::vector<OpenShard> shards;
  // Every check that can refuse a file comes before the first change to `run`. The contents of all
  // shards stay in memory together until the merge ends.
  for (const std::string& path : paths) shards.push_back(openShard(path));
  for (const OpenShard& shard : shards) checkBelongs(shard, dataSha256, c, m, setCount);
  const std::vector<const OpenShard*> order = coverage(shards, setCount);

  run.seatCount = m;
  run.candidateCount = c;
  run.winningSetCount = binomial(c, m);
  run.setCount = setCount;
  run.strengthTable.assign(size_t{setCount} * (m + 1), 0);
  // The runs in sequence order, from the statistics of none, as one process
  // commits them.
  EngineHandle engine = newEngine(election, m);
  RefinementCounters counters;
  uint64_t redone = 0;
  std::vector<uint32_t> set(m + 1);
  // Set 0 is {0, 1, ..., m}, the first in lexicographic order; the members of later sets are
  // derived from it, as the files store none.
  for (uint32_t i = 0; i <= m; ++i) set[i] = i;
  for (const OpenShard* shard : order) {
    const char* records = shard->file->bytes + shard->recordsAt;
    for (uint32_t s = shard->header.firstSet; s < shard->header.endSet; ++s) {
      // Steps for every set but the very first, also across the border between two shards. `set`
      // stays in line with `s` because coverage has made the ranges follow on without a gap.
      if (s > 0) advanceSet(set.data(), m + 1, c);
      // Gathering the set's ballots is put off until a run has to be done again and then serves
      // the set's remaining members; sets whose records are all accepted skip it.
      bool gathered = false;
      for (uint32_t k = 0; k <= m; ++k) {
        // The record's place counts from the shard's own first set: with 5 seats, the third set of
        // a shard and k = 1 give record 2 * 6 + 1 = 13, at byte 208.
        RunResult result = readRecord(records + (size_t{s - shard->header.firstSet} * (m + 1) + k) * recordBytes);
        redone += commitRecordedRun(result, *engine, counters, [&](Engine& own) {
          if (!gathered) gatherSetBallots(own, election, set);
          gathered = true;
          projectGatheredBallots(own, election, set, k);
        });
        // Taken from `result` after the commit, which may have done the run again. The row is the
        // set's index and the column the member distinguished, the layout forEachLink reads.
        run.strengthTable[size_t{s} * (m + 1) + k] = result.strength;
      }
    }
  }
  return redone;
}
