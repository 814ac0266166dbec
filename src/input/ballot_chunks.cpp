// A large section is cut at line starts into chunks of the input's byte
// ranges. The first is read in order; then the pool's workers and the
// reading thread read the others apart, each through a buffer of its own on
// its own range, finding the lines of the first in its table and making
// each other new line of the chunk a type of its own;
// chunks that follow on are merged by hash on the pool and their new types
// appended in chunk order, so types keep the order of first appearance. A
// chunk whose parse cannot stand (it does not start on a ballot, holds the
// section's end or an error, or no worker read it) is read again in order.
#include "input/ballot_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/open_table.h"
#include "platform/worker_pool.h"

namespace {


// A chunk read on a worker, from its first line as line 1.
struct Chunk {
  uint64_t start = 0;
  Election types;
  BallotTypeIndex index;
  DataNotices notices;
  std::vector<uint32_t> sharedWeights;  // its ballots of each type read before the chunks
  uint32_t ballots = 0;
  uint64_t end = 0;           // behind its last ballot
  uint64_t lineBreaks = 0;    // in [start, end)
  bool endsAfterLineBreak = false;
  uint64_t scannedBytes = 0;  // as its reader counted them
  bool usable = false;        // read to its end, without an error
};

// The chunk's stream ends where the next chunk starts: a ballot that runs
// on past it fails the chunk, which is then read again in order.
void readChunk(Chunk& chunk, const CharStream& input, uint64_t stopAt, const BallotSection& section,
               uint64_t typeLimit, const LineTable& shared, uint32_t sharedTypes, const std::atomic<bool>& cancelled) {
  try {
    chunk.types.candidateCount = section.candidateCount;
    startBallotTypes(chunk.index, chunk.types);
    CharStream stream = input.range(chunk.start, stopAt);
    SectionReader slow(stream, section, {chunk.types, chunk.index, chunk.notices, true}, typeLimit);
    // The chunk's lines go with its reading: the merge needs only its types.
    LineTable lines;
    LineReader reader(slow, lines);
    reader.apart = true;
    reader.cancelled = &cancelled;
    reader.shared = &shared;
    reader.sharedWeights.assign(sharedTypes, 0);
    chunk.ballots = reader.read(0, section.ballotCount);
    chunk.scannedBytes = reader.scannedBytes;
    lines.addRepeatsTo(chunk.types);
    chunk.sharedWeights = std::move(reader.sharedWeights);
    chunk.end = stream.offset();
    chunk.lineBreaks = stream.line() - 1;
    chunk.endsAfterLineBreak = stream.atLineStart();
    chunk.usable = !cancelled.load() && !stream.failed();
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
    DenseScratch kept, added;  // the dense rows of the entry compared and of the type added
    auto denseOf = [&](const Entry& e) {
      return e.source == 0 ? denseRowOf(index, election, e.type, kept)
                           : denseRowOf(run[e.source - 1]->index, run[e.source - 1]->types, e.type, kept);
    };
    auto insert = [&](const Entry& e, size_t s) {
      entries.push_back(e);
      slots[s] = static_cast<uint32_t>(entries.size());
      if (entries.size() * 2 > slots.size()) {
        rebuildSlots(slots, slots.size() * 2, static_cast<uint32_t>(entries.size()),
                     [&](uint32_t i) { return SlotEntry<uint32_t>{entries[i].hash, i + 1}; });
      }
    };
    for (uint32_t t = 0; t < election.ballotTypeCount; ++t) {
      const uint64_t hash = index.typeHashes[t];
      if (partOf(hash, parts) != part) continue;
      insert({hash, 0, t, 0}, emptySlot(slots, hash));
    }
    for (uint32_t c = 0; c < run.size(); ++c) {
      const Chunk& chunk = *run[c];
      for (uint32_t t = 0; t < chunk.types.ballotTypeCount; ++t) {
        const uint64_t hash = chunk.index.typeHashes[t];
        if (partOf(hash, parts) != part) continue;
        const uint32_t* dense = nullptr;  // made only when a hash matches
        const size_t s = probeSlots(slots, hash, [&](uint32_t slot) {
          const Entry& e = entries[slot - 1];
          if (e.hash != hash) return false;
          if (dense == nullptr) dense = denseRowOf(chunk.index, chunk.types, t, added);
          return std::equal(dense, dense + chunk.index.candidateCount, denseOf(e));
        });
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

void mergeRun(const std::vector<Chunk*>& run, WorkerPool& pool, unsigned parts, Election& election,
              BallotTypeIndex& index) {
  std::vector<std::vector<uint32_t>> weights(run.size());
  for (size_t c = 0; c < run.size(); ++c) weights[c].assign(run[c]->types.ballotTypeCount, 0);
  RunMerge merge{index, election, run, weights, std::max(1u, parts)};
  runTasks(pool, merge.parts, [&](uint32_t part) { merge.mergePart(part); });
  for (size_t c = 0; c < run.size(); ++c) {
    for (uint32_t t = 0; t < run[c]->types.ballotTypeCount; ++t) {
      if (weights[c][t] != 0) appendBallotType(index, election, run[c]->index, run[c]->types, t, weights[c][t]);
    }
  }
  reindexBallotTypes(index);
}

// The offset of the first line start at or after `from` (which is past the
// input's start), or `end` when no line starts there.
uint64_t lineStartFrom(const CharStream& input, uint64_t from, uint64_t end) {
  CharStream probe = input.range(from - 1, end);
  while (probe.peek() != CharStream::end) {
    const char* at = probe.position();
    const void* lineBreak = std::memchr(at, '\n', static_cast<size_t>(probe.windowEnd() - at));
    if (lineBreak != nullptr) return probe.offset() + static_cast<uint64_t>(static_cast<const char*>(lineBreak) - at) + 1;
    probe.advanceTo(probe.windowEnd(), 0);
  }
  return end;
}

// The chunk starts: the section's start, a line start near `first` bytes
// on, then near each of `shares` equal shares of the rest.
std::vector<uint64_t> chunkStarts(const CharStream& input, uint64_t begin, uint64_t end, uint64_t first,
                                  uint64_t shares) {
  std::vector<uint64_t> starts{begin};
  const uint64_t size = end - begin;
  first = std::min(first, size);
  const uint64_t share = (size - first) / shares;
  for (uint64_t j = 1; j <= shares; ++j) {
    const uint64_t nominal = std::max(begin + first + (j - 1) * share, starts.back() + 1);
    if (nominal >= end) break;
    const uint64_t start = lineStartFrom(input, nominal, end);
    if (start >= end) break;
    starts.push_back(start);
  }
  return starts;
}

// The chunks after the first, read apart on the pool's workers and the
// caller; waited for before the chunks go.
struct ApartReading {
  WorkerPool& pool;
  std::atomic<bool> cancelled{false};
  std::atomic<size_t> nextChunk{1};
  bool running = false;
  explicit ApartReading(WorkerPool& pool) : pool(pool) {}
  void finish() {
    if (!running) return;
    running = false;
    pool.wait();
  }
  ~ApartReading() {
    cancelled = true;
    try {
      finish();
    } catch (...) {
      // readChunk lets nothing escape; the caller's own failure is told.
    }
  }
};

}  // namespace

void readInChunks(const BallotSection& section, LineReader& inOrder, size_t threadCount) {
  CharStream& stream = inOrder.stream;
  const uint64_t end = stream.rangeEnd();
  // The first chunk, read alone, is a thread's share (a quarter at most, so
  // that two threads do not wait long for it); then every thread, this one
  // too, reads an equal share of the rest. The larger the first chunk, the
  // more of the section's distinct lines it holds, which then no other chunk
  // keeps again.
  const uint64_t sectionBytes = end - stream.offset();
  const std::vector<uint64_t> starts =
      chunkStarts(stream, stream.offset(), end, sectionBytes / std::max<size_t>(threadCount, 4), threadCount);
  const size_t chunks = starts.size();
  std::vector<std::unique_ptr<Chunk>> parts(chunks);
  for (size_t j = 1; j < chunks; ++j) {
    parts[j] = std::make_unique<Chunk>();
    parts[j]->start = starts[j];
  }
  Election& election = inOrder.sink.types;
  BallotTypeIndex& index = inOrder.sink.index;
  const uint32_t ballots = section.ballotCount;
  // The first chunk is read in order before the others start, so that its
  // lines, most of the section's distinct ones, are looked up by all the
  // chunks in one table instead of each chunk keeping them again.
  inOrder.stopAt = chunks > 1 ? starts[1] : LineReader::noStop;
  uint32_t b = inOrder.read(0, ballots);
  if (b == ballots) return;
  // Whatever the workers use is made before the pool and the reading that
  // waits for them.
  const uint64_t chunkTypeLimit = std::max<uint64_t>(1, section.typeLimit / chunks);
  const LineTable& shared = inOrder.lines;
  const uint32_t sharedTypes = election.ballotTypeCount;
  WorkerPool pool(static_cast<unsigned>(std::min(threadCount, chunks) - 1));
  ApartReading apart(pool);
  auto readApart = [&] {
    for (size_t j = apart.nextChunk++; j < chunks; j = apart.nextChunk++) {
      readChunk(*parts[j], stream, j + 1 < chunks ? starts[j + 1] : end, section, chunkTypeLimit, shared,
                sharedTypes, apart.cancelled);
    }
  };
  if (pool.threadCount() > 0) {
    pool.start([&](unsigned) { readApart(); });
    apart.running = true;
  }
  readApart();
  apart.finish();
  for (size_t k = 1; k < chunks; ++k) inOrder.scannedBytes += parts[k]->scannedBytes;

  std::vector<Chunk*> run;  // read apart, following on, not yet merged
  uint64_t runTypes = 0;
  auto mergePending = [&] {
    if (run.empty()) return;
    mergeRun(run, pool, section.threads, election, index);
    for (Chunk* chunk : run) chunk->types = Election{}, chunk->index = BallotTypeIndex{};
    run.clear();
    runTypes = 0;
  };
  size_t j = 0;  // the chunk the stream stands in
  for (;;) {
    // The next ballot starts in a later chunk: take in those read apart
    // while they follow on.
    for (++j; j < chunks; ++j) {
      Chunk& chunk = *parts[j];
      if (!chunk.usable || stream.offset() > chunk.start || chunk.ballots > ballots - b ||
          election.ballotTypeCount + runTypes + chunk.types.ballotTypeCount > section.typeLimit) {
        break;
      }
      // The blanks the reading before stopped in front of, read as they are.
      while (stream.offset() < chunk.start && stream.get() != CharStream::end) {
      }
      if (stream.offset() != chunk.start) break;  // the file changed: told once it is read
      addNotices(election.notices, chunk.notices, stream.line());
      for (uint32_t t = 0; t < chunk.sharedWeights.size(); ++t) election.ballotTypeWeights[t] += chunk.sharedWeights[t];
      chunk.sharedWeights = {};
      b += chunk.ballots;
      stream.seekTo(chunk.end, chunk.lineBreaks, chunk.endsAfterLineBreak);
      run.push_back(&chunk);
      runTypes += chunk.types.ballotTypeCount;
      if (b == ballots) break;
    }
    mergePending();
    if (b == ballots) return;
    if (j == chunks) j = chunks - 1;  // the in-order read tells how the file ends
    inOrder.stopAt = j + 1 < chunks ? starts[j + 1] : LineReader::noStop;
    b = inOrder.read(b, ballots);
    if (b == ballots) return;
  }
}

