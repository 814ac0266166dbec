#include "platform/mapped_file.h"

#include <sys/mman.h>

MappedFile::MappedFile(int descriptor, uint64_t bytes, uint64_t leastBytes) {
  if (bytes < leastBytes || bytes == 0 || bytes > SIZE_MAX) return;
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (p == MAP_FAILED) return;
  data = static_cast<const char*>(p);
  size = static_cast<size_t>(bytes);
}

MappedFile::~MappedFile() {
  if (data != nullptr) munmap(const_cast<char*>(data), size);
}
