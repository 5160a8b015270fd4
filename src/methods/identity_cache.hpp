// Per-call cache keyed by object identity (the list methods' PointerCache): 32 slots, linear probing from slot ((x >> 4) ^ (x >> 12)) & 31,
// at most 31 entries stored. While there is room, a probe ends at the first
// empty slot (a miss, to be stored there); once 31 entries are held, every
// slot has to be considered and nothing more is stored.
//
// That full-table case is the common one on long lists of distinct objects,
// so a 256-bit filter over the stored keys answers most misses at once: only
// a key whose filter bit is set walks the slots. Hits, misses and stores are
// exactly those of the plain probe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsl {

template <class V>
struct IdentityCache {
  uintptr_t keys[32] = {};
  V vals[32];
  uint64_t filter[4] = {};
  int stored = 0;

  static size_t home(uintptr_t x) { return ((x >> 4) ^ (x >> 12)) & 31; }
  static unsigned filter_bit(uintptr_t x) { return static_cast<unsigned>((x >> 4) ^ (x >> 13) ^ (x >> 23)) & 255; }

  // The value stored for x, or nullptr. On a miss *free_slot is the slot to
  // store x into, or -1 when no more entries may be stored.
  V* find(uintptr_t x, int* free_slot) {
    size_t s = home(x);
    if (stored >= 31) {
      *free_slot = -1;
      unsigned b = filter_bit(x);
      if (!((filter[b >> 6] >> (b & 63)) & 1)) return nullptr;
      for (int i = 0; i < 32; ++i) {
        size_t j = (s + i) & 31;
        if (keys[j] == x) return &vals[j];
      }
      return nullptr;
    }
    for (int i = 0; i < 32; ++i) {
      size_t j = (s + i) & 31;
      if (keys[j] == x) return &vals[j];
      if (keys[j] == 0) {
        *free_slot = static_cast<int>(j);
        return nullptr;
      }
    }
    *free_slot = -1;  // not reached: one slot always stays empty
    return nullptr;
  }

  void store(int slot, uintptr_t x, const V& v) {
    if (slot < 0) return;
    keys[slot] = x;
    vals[slot] = v;
    unsigned b = filter_bit(x);
    filter[b >> 6] |= uint64_t(1) << (b & 63);
    ++stored;
  }
};

}  // namespace tsl
