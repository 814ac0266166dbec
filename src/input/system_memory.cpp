/*
 * Multiplies the number of physical pages by the page size, or answers 16 GiB when the system
 * reports either as unknown.
 */
#include "input/system_memory.h"

#include <unistd.h>

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 34;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}
