// Per-call map from an input object (by identity) to its batch token, so
// that one input object met several times in a list yields one token
// object. Used by the flat batch parses (Word, Regex).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "../lib/py.hpp"
#include "zeroed_block.hpp"

namespace tsl {

class ObjectTokenMap {
 public:
  // token: a token the map holds one reference to, or nullptr for an input
  // without a token.
  struct Entry {
    PyObject* key;
    PyObject* token;
  };

  // expected: the number of distinct objects likely to be stored; the
  // table is sized for it up front (up to a cap) and grows beyond.
  // owns_tokens: whether the map holds a reference to each stored token;
  // a caller whose result already holds every token it stores (until the
  // map is gone) passes false, and the map then never touches the tokens.
  explicit ObjectTokenMap(size_t expected = 0, bool owns_tokens = true) : owns_(owns_tokens) {
    size_t cap = 64;
    size_t want = expected > kMaxInitial ? kMaxInitial : expected;
    while (cap * 3 < want * 4) cap <<= 1;
    allocate(cap);
  }
  ObjectTokenMap(const ObjectTokenMap&) = delete;
  ObjectTokenMap& operator=(const ObjectTokenMap&) = delete;
  ~ObjectTokenMap() {
    if (!slots_) return;
    if (owns_)
      for (size_t i = 0; i < cap_; ++i)
        if (slots_[i].key) Py_XDECREF(slots_[i].token);
    zeroed_free(slots_, cap_ * sizeof(Entry));
  }

  // The entry of `key`. When the key is new, an entry with no token is
  // made and *inserted is set; the caller then stores the token it makes
  // (the map takes over that reference). The entry stays valid until the
  // next call of find_or_insert.
  Entry* find_or_insert(PyObject* key, bool* inserted) {
    size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      Entry& e = slots_[i];
      if (e.key == key) {
        *inserted = false;
        return &e;
      }
      if (!e.key) break;
    }
    if ((size_ + 1) * 4 > cap_ * 3) {
      grow();
      i = home(key);
      while (slots_[i].key) i = (i + 1) & mask_;
    }
    ++size_;
    slots_[i].key = key;
    slots_[i].token = nullptr;
    *inserted = true;
    return &slots_[i];
  }

  // Brings the home slot of `key` towards the cache ahead of its lookup.
  void prefetch(PyObject* key) const { __builtin_prefetch(&slots_[home(key)]); }

  size_t size() const { return size_; }

 private:
  static constexpr size_t kMaxInitial = size_t(1) << 22;

  // FxHash of the address (one multiply); the top bits pick the slot.
  size_t home(PyObject* key) const {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x517cc1b727220a95ULL;
    return static_cast<size_t>(h >> shift_);
  }

  void allocate(size_t cap) {
    auto* fresh = static_cast<Entry*>(zeroed_alloc(cap * sizeof(Entry)));
    slots_ = fresh;
    cap_ = cap;
    mask_ = cap - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
  }

  void grow() {
    Entry* old = slots_;
    size_t old_cap = cap_;
    allocate(old_cap * 2);
    for (size_t j = 0; j < old_cap; ++j) {
      if (!old[j].key) continue;
      size_t i = home(old[j].key);
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = old[j];
    }
    zeroed_free(old, old_cap * sizeof(Entry));
  }

  bool owns_;
  Entry* slots_ = nullptr;
  size_t cap_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
};

}  // namespace tsl
