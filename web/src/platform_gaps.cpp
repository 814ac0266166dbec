// What the browser build's C library declares but lacks. The page counts on
// one thread, so no processor count is needed; these answer as a kernel
// without affinity calls would, and the engine falls back to the hardware's
// count of processors.
#include <sched.h>

#include <cerrno>

extern "C" int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
  errno = ENOSYS;
  return -1;
}

extern "C" int __sched_cpucount(size_t size, const cpu_set_t* set) {
  int count = 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(set);
  for (size_t i = 0; i < size; ++i) count += __builtin_popcount(bytes[i]);
  return count;
}
