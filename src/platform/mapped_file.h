// A regular file mapped for reading in place, and a feed that hands its bytes
// to an observer (a digest) on a worker while the caller reads them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/worker_pool.h"

struct MappedFile {
  const char* data = nullptr;  // null when the file could not be mapped
  size_t size = 0;
  // Maps `bytes` of the open file when it holds at least `leastBytes`.
  MappedFile(int descriptor, uint64_t bytes, uint64_t leastBytes);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

// Gives `observer` the bytes in pieces, in order, on a thread of its own
// (or here and now when none can start); finish() waits for it and passes on
// what it threw. The bytes and the observer must outlive the feed.
class BackgroundFeed {
 public:
  BackgroundFeed(std::string_view bytes, const std::function<void(std::string_view)>& observer);
  void finish();
  ~BackgroundFeed();

 private:
  WorkerPool worker{1};
  bool waited = false;
};
