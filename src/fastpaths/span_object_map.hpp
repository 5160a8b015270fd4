// Per-call map from a matched text (a slice of the call's text) to the one
// Python object made for it: a str, or the row list that holds it. Equal
// texts of one call share that object.
//
// Built for a stream of many short keys:
// - one 32-byte slot per key holds the key's first eight bytes, its
//   length, a pointer to its bytes, its object and a use count, so a
//   lookup touches one slot (keys of up to eight bytes need no other
//   memory, longer ones compare their remaining bytes);
// - the slot is chosen by the top bits of an FxHash of the whole key, and
//   callers prepare keys a few lookups ahead and prefetch their slots so
//   that the misses of rarely seen keys overlap;
// - the references a result needs are counted per slot and added in one
//   pass when the map is destroyed, instead of touching the object per
//   use; the result that holds the objects must outlive the map.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../methods/pyutil.hpp"
#include "zeroed_block.hpp"

namespace tsl {

class SpanObjectMap {
 public:
  struct Probe {
    uint64_t head;  // the first min(n, 8) bytes, little-endian, upper bytes zero
    uint64_t hash;
  };

  struct Slot {
    uint64_t head;
    PyObject* obj;       // one reference owned by the map; nullptr until made
    const uint8_t* key;  // nullptr marks an empty slot
    uint64_t len_uses;   // low 40 bits: the key's length; high 24 bits: the
                         // references the result still needs (see ~SpanObjectMap)
  };

  // text, len: the whole text the keys are cut from, so that eight-byte
  // loads near a key never read past its end. expected: a guess at the
  // number of distinct keys, to size the table up front.
  SpanObjectMap(const uint8_t* text, size_t len, size_t expected = 0) : end_(text + len) {
    size_t cap = 16;
    size_t want = expected > (size_t(1) << 21) ? (size_t(1) << 21) : expected;
    while (cap * 3 < want * 4) cap <<= 1;
    allocate(cap);
  }
  SpanObjectMap(const SpanObjectMap&) = delete;
  SpanObjectMap& operator=(const SpanObjectMap&) = delete;
  ~SpanObjectMap() {
    // Each object gets the references its uses need and loses the map's
    // own, in one pass; the objects are prefetched a few slots ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < cap_; ++i) {
      if (i + kAhead < cap_ && slots_[i + kAhead].obj) __builtin_prefetch(slots_[i + kAhead].obj, 1);
      Slot& s = slots_[i];
      if (!s.obj) continue;
      Py_ssize_t uses = static_cast<Py_ssize_t>(s.len_uses >> kUseShift);
      if (uses) incref_by(s.obj, uses - 1);
      else Py_DECREF(s.obj);
    }
    zeroed_free(slots_, cap_ * sizeof(Slot));
  }

  Probe prepare(const uint8_t* p, size_t n) const {
    uint64_t w = 0;
    if (p + 8 <= end_) {
      std::memcpy(&w, p, 8);
      if (n < 8) w &= (uint64_t(1) << (8 * n)) - 1;
    } else {
      std::memcpy(&w, p, n < 8 ? n : 8);
    }
    constexpr uint64_t K = 0x517cc1b727220a95ULL;
    uint64_t h = (w ^ (uint64_t(n) << 56)) * K;
    for (size_t i = 8; i < n; i += 8) {
      uint64_t x = 0;
      std::memcpy(&x, p + i, n - i < 8 ? n - i : 8);
      h = (((h << 5) | (h >> 59)) ^ x) * K;
    }
    return {w, h};
  }

  void prefetch(const Probe& pr) const { __builtin_prefetch(&slots_[pr.hash >> shift_]); }

  // The slot of the key p[0..n) (0 < n < 2^40), made empty of an object
  // when the key is new; the caller then stores a new reference in obj,
  // which the map owns. Valid until the next call.
  Slot* find(const uint8_t* p, size_t n, const Probe& pr) {
    for (size_t i = pr.hash >> shift_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.key) {
        if ((count_ + 1) * 4 > cap_ * 3) {
          grow();
          return find(p, n, pr);
        }
        ++count_;
        s = Slot{pr.head, nullptr, p, n};
        return &s;
      }
      if (s.head == pr.head && (s.len_uses & kLenMask) == n &&
          (n <= 8 || std::memcmp(s.key + 8, p + 8, n - 8) == 0))
        return &s;
    }
  }

  // One more use of the slot's object by the result.
  void use(Slot* s) {
    s->len_uses += kOneUse;
    if ((s->len_uses >> kUseShift) == kMaxUses) flush(*s);
  }

  // The result takes its references when the map is destroyed: every
  // object gets one per use then, and the map's own reference goes. The
  // map must therefore be destroyed before the result can be released.

 private:
  static constexpr unsigned kUseShift = 40;
  static constexpr uint64_t kLenMask = (uint64_t(1) << kUseShift) - 1;
  static constexpr uint64_t kOneUse = uint64_t(1) << kUseShift;
  static constexpr uint64_t kMaxUses = (uint64_t(1) << (64 - kUseShift)) - 1;

  static void flush(Slot& s) {
    incref_by(s.obj, static_cast<Py_ssize_t>(s.len_uses >> kUseShift));
    s.len_uses &= kLenMask;
  }

  void allocate(size_t cap) {
    auto* fresh = static_cast<Slot*>(zeroed_alloc(cap * sizeof(Slot)));
    slots_ = fresh;
    cap_ = cap;
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
  }

  void grow() {
    Slot* old = slots_;
    size_t old_cap = cap_;
    allocate(old_cap * 2);
    for (size_t j = 0; j < old_cap; ++j) {
      if (!old[j].key) continue;
      Probe pr = prepare(old[j].key, old[j].len_uses & kLenMask);
      size_t i = pr.hash >> shift_;
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = old[j];
    }
    zeroed_free(old, old_cap * sizeof(Slot));
  }

  const uint8_t* end_;
  Slot* slots_ = nullptr;
  size_t cap_ = 0, mask_ = 0;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

}  // namespace tsl
