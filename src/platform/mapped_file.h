// A regular file mapped for reading in place. A mapped file that another
// process truncates ends this one with SIGBUS on the next page touched, so
// the data file is read instead (platform/file_contents.h); files the
// programs write and read back themselves may be mapped.
#pragma once

#include <cstddef>
#include <cstdint>

struct MappedFile {
  const char* data = nullptr;  // null when the file could not be mapped
  size_t size = 0;
  // Maps `bytes` of the open file when it holds at least `leastBytes`.
  MappedFile(int descriptor, uint64_t bytes, uint64_t leastBytes);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};
