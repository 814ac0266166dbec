/*
 * Maps a file read-only, and hands bytes to an observer in 1 MiB pieces, on the worker or, without
 * a worker thread, inside the constructor.
 */
#include "platform/mapped_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

MappedFile::MappedFile(int descriptor, uint64_t bytes, uint64_t leastBytes) {
  // mmap refuses a length of zero, so an empty file leaves data null even when leastBytes is 0.
  if (bytes < leastBytes || bytes == 0 || bytes > SIZE_MAX) return;
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (p == MAP_FAILED) return;
  data = static_cast<const char*>(p);
  size = static_cast<size_t>(bytes);
}

MappedFile::~MappedFile() {
  if (data != nullptr) munmap(const_cast<char*>(data), size);
}

BackgroundFeed::BackgroundFeed(std::string_view bytes, const std::function<void(std::string_view)>& observer) {
  auto feed = [bytes, &observer] {
    constexpr size_t piece = 1 << 20;
    // substr cuts the last piece short: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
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
  // Set before the wait, so that if it throws the destructor does not wait again.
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
