// A regular file read whole into memory, a check that a file stayed as it
// was while it was read, and a feed that reads a file for an observer (a
// digest) on a worker while the caller reads it too.
//
// The file is read, not mapped: a mapped file that another process truncates
// ends the process with SIGBUS on the next page touched, while a read comes
// up short and says so.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/worker_pool.h"

// What changes when a file is written, truncated or replaced.
struct FileState {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> fileState(int descriptor);

// Memory of its own (huge pages where the system gives them, which take the
// copy a tenth of the page faults' time), released when it goes.
struct FileContents {
  FileContents() = default;
  FileContents(FileContents&& other) noexcept;
  FileContents& operator=(FileContents&&) = delete;
  ~FileContents();
  char* bytes = nullptr;
  size_t size = 0, held = 0;
  bool changed = false;  // the file did not hold `size` bytes to its end, or changed as it was read
  std::string_view view() const { return {bytes, size}; }
};

// Reads the open regular file, whose state was `state` when it was opened,
// from its start, in pieces on up to `threads` threads; empty when
// `state.size` bytes cannot be held in memory.
std::optional<FileContents> readFileContents(int descriptor, const FileState& state, unsigned threads = 1);

// Gives `observer` the first `size` bytes of the open file in pieces, in
// order, read on a thread of its own (or here and now when none can start);
// finish() waits for it, passes on what it threw and tells whether the file
// held them all. The observer must outlive the feed.
class BackgroundFeed {
 public:
  BackgroundFeed(int descriptor, uint64_t size, const std::function<void(std::string_view)>& observer);
  bool finish();
  ~BackgroundFeed();

 private:
  WorkerPool worker{1};
  bool waited = false;
  bool whole = false;
};
