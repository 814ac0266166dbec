/*
 * Turns the system's page counts into bytes, with a fixed answer when they cannot be had.
 */
#include "platform/system_memory.h"

#include <unistd.h>

#include <cstdio>

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // 2^34 bytes is 16 GiB, so callers still get a nonzero limit.
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 34;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t residentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long sizePages = 0, residentPages = 0;
  // The resident pages are the second field; the first is read only to get past it.
  const bool read = std::fscanf(file, "%llu %llu", &sizePages, &residentPages) == 2;
  std::fclose(file);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? residentPages * static_cast<uint64_t>(pageSize) : 0;
}
