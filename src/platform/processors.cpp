/*
 * Counts the processors in the calling thread's affinity mask, or the hardware's when that cannot
 * be read.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

unsigned availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it cannot tell.
  return hardware > 0 ? hardware : 1;
}
