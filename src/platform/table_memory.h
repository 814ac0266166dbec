// Memory for large tables probed at random: an allocator that asks for huge
// pages where the system gives them, so that a table of tens of MiB takes a
// few TLB entries instead of thousands, and a prefetch of one of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t hugePage = size_t{2} << 20;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  static size_t mappedBytes(size_t n) { return (n * sizeof(T) + hugePage - 1) / hugePage * hugePage; }

  T* allocate(size_t n) {
#if defined(__linux__)
    if (n * sizeof(T) >= hugePage) {
      // Mapped a huge page larger, and cut to whole huge pages.
      const size_t bytes = mappedBytes(n);
      void* memory = mmap(nullptr, bytes + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) throw std::bad_alloc();
      char* const mapped = static_cast<char*>(memory);
      char* const start = mapped + (hugePage - reinterpret_cast<uintptr_t>(mapped) % hugePage) % hugePage;
      if (start > mapped) munmap(mapped, static_cast<size_t>(start - mapped));
      munmap(start + bytes, static_cast<size_t>(mapped + hugePage - start));
      madvise(start, bytes, MADV_HUGEPAGE);
      return reinterpret_cast<T*>(start);
    }
#endif
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
  }
  void deallocate(T* p, size_t n) noexcept {
#if defined(__linux__)
    if (n * sizeof(T) >= hugePage) {
      munmap(p, mappedBytes(n));
      return;
    }
#endif
    ::operator delete(p, std::align_val_t{alignof(T)});
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

// A prefetch the compiler keeps: GCC 12 at -O2 drops __builtin_prefetch of
// a table's element in some inlined lookups (the line table's among them).
inline void prefetchLine(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}
