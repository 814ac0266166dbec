#include "platform/file_contents.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/system_memory.h"

std::optional<FileState> fileState(int descriptor) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return std::nullopt;
  FileState state;
  state.device = static_cast<uint64_t>(info.st_dev);
  state.inode = static_cast<uint64_t>(info.st_ino);
  state.size = static_cast<uint64_t>(info.st_size);
  state.modifiedSeconds = info.st_mtim.tv_sec;
  state.modifiedNanoseconds = info.st_mtim.tv_nsec;
  state.changedSeconds = info.st_ctim.tv_sec;
  state.changedNanoseconds = info.st_ctim.tv_nsec;
  return state;
}

namespace {

// Reads `size` bytes of the file from `offset` on into `into`; false where it ends before.
bool readAt(int descriptor, char* into, uint64_t offset, size_t size) {
  while (size > 0) {
    const ssize_t n = pread(descriptor, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n, offset += static_cast<uint64_t>(n), size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads [from, to) of the file into `bytes` from `from` on.
bool readRange(int descriptor, char* bytes, size_t from, size_t to) {
  return readAt(descriptor, bytes + from, from, to - from);
}

}  // namespace

std::optional<FileContents> readFileContents(int descriptor, const FileState& state, unsigned threads) {
  // Half the machine's memory at most: the ballot types need room too.
  if (state.size > physicalMemoryBytes() / 2 || state.size > SIZE_MAX / 2) return std::nullopt;
  FileContents contents;
  contents.size = static_cast<size_t>(state.size);
  void* memory = mmap(nullptr, contents.size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return std::nullopt;
  contents.bytes = static_cast<char*>(memory);
  contents.held = contents.size + 1;
  madvise(memory, contents.held, MADV_HUGEPAGE);
  // Pieces of whole huge pages, one a thread: the kernel clears the fresh
  // pages on the thread that first writes them, which is most of a copy's time.
  constexpr size_t hugePage = size_t{2} << 20;
  const size_t pages = (contents.size + hugePage - 1) / hugePage;
  const size_t pieces = std::max<size_t>(1, std::min<size_t>(threads, pages));
  std::vector<char> complete(pieces, 0);
  auto readPiece = [&](uint32_t i) {
    const size_t from = std::min(contents.size, pages * i / pieces * hugePage);
    const size_t to = std::min(contents.size, pages * (i + 1) / pieces * hugePage);
    complete[i] = readRange(descriptor, contents.bytes, from, to);
  };
  if (pieces > 1) {
    WorkerPool pool(static_cast<unsigned>(pieces - 1));
    runTasks(pool, static_cast<uint32_t>(pieces), readPiece);
  } else {
    readPiece(0);
  }
  // One byte more than the file held when opened: a file that grew changed.
  const bool whole = std::all_of(complete.begin(), complete.end(), [](char c) { return c != 0; });
  const bool grew = whole && readRange(descriptor, contents.bytes, contents.size, contents.size + 1);
  const std::optional<FileState> after = fileState(descriptor);
  contents.changed = !whole || grew || !after || !(*after == state);
  return contents;
}

FileContents::FileContents(FileContents&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), size(other.size), held(std::exchange(other.held, 0)),
      changed(other.changed) {}

FileContents::~FileContents() {
  if (bytes != nullptr) munmap(bytes, held);
}

BackgroundFeed::BackgroundFeed(int descriptor, uint64_t size,
                               const std::function<void(std::string_view)>& observer) {
  auto feed = [this, descriptor, size, &observer] {
    constexpr size_t piece = 1 << 20;
    std::vector<char> bytes(static_cast<size_t>(std::min<uint64_t>(size, piece)));
    for (uint64_t at = 0; at < size; at += piece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, size - at));
      if (!readAt(descriptor, bytes.data(), at, n)) return;
      observer(std::string_view(bytes.data(), n));
    }
    whole = true;
  };
  if (worker.threadCount() == 0) {
    waited = true;
    feed();
    return;
  }
  worker.start([feed](unsigned) { feed(); });
}

bool BackgroundFeed::finish() {
  if (!waited) {
    waited = true;
    worker.wait();
  }
  return whole;
}

BackgroundFeed::~BackgroundFeed() {
  if (waited) return;
  try {
    worker.wait();
  } catch (...) {
    // Dropped: the read that failed first says what went wrong.
  }
}
