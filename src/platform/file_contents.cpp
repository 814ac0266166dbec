#include "platform/file_contents.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

std::optional<FileContents> readFileContents(int descriptor, const FileState& state) {
  // Half the machine's memory at most: the ballot types need room too.
  if (state.size > physicalMemoryBytes() / 2 || state.size > SIZE_MAX / 2) return std::nullopt;
  FileContents contents;
  contents.size = static_cast<size_t>(state.size);
  void* memory = mmap(nullptr, contents.size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return std::nullopt;
  contents.bytes = static_cast<char*>(memory);
  contents.held = contents.size + 1;
  madvise(memory, contents.held, MADV_HUGEPAGE);
  size_t got = 0;
  // One byte more than the file held when opened: a file that grew changed.
  while (got <= contents.size) {
    const ssize_t n = pread(descriptor, contents.bytes + got, contents.size + 1 - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const std::optional<FileState> after = fileState(descriptor);
  contents.changed = got != contents.size || !after || !(*after == state);
  return contents;
}

FileContents::FileContents(FileContents&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), size(other.size), held(std::exchange(other.held, 0)),
      changed(other.changed) {}

FileContents::~FileContents() {
  if (bytes != nullptr) munmap(bytes, held);
}

BackgroundFeed::BackgroundFeed(std::string_view bytes, const std::function<void(std::string_view)>& observer) {
  auto feed = [bytes, &observer] {
    constexpr size_t piece = 1 << 20;
    for (size_t at = 0; at < bytes.size(); at += piece) observer(bytes.substr(at, piece));
  };
  if (worker.threadCount() == 0) {
    waited = true;
    feed();
    return;
  }
  worker.start([feed](unsigned) { feed(); });
}

void BackgroundFeed::finish() {
  if (waited) return;
  waited = true;
  worker.wait();
}

BackgroundFeed::~BackgroundFeed() {
  if (waited) return;
  try {
    worker.wait();
  } catch (...) {
    // Dropped: the read that failed first says what went wrong.
  }
}
