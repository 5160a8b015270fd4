// Zeroed scratch memory for the per-call tables. Tables of 2 MiB and more
// are mapped directly and asked for huge pages, which keeps the page
// faults and TLB misses of large random-access tables low.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tsl {

constexpr size_t kHugeBlock = size_t(2) << 20;

// Throws std::bad_alloc when no memory can be had.
inline void* zeroed_alloc(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kHugeBlock) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
  }
#endif
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Releases a block of `bytes` bytes from zeroed_alloc (nullptr is ignored).
inline void zeroed_free(void* p, size_t bytes) {
  if (!p) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= kHugeBlock) {
    munmap(p, bytes);
    return;
  }
#endif
  std::free(p);
}

}  // namespace tsl
