// Small helpers shared by the method bodies: token conversion, reference
// counts raised in bulk, and the per-call text map.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "../elements/core.hpp"
#include "../lib/py.hpp"

namespace tsl {

inline PyObject* str_from(const uint8_t* p, size_t n) {
  return PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(p),
                                     static_cast<Py_ssize_t>(n));
}

// A Text token becomes a new str, a Group a new list (recursively).
PyObject* tokens_to_list(const Token& t);
// A new list of the tokens of `l`, converted in order.
PyObject* token_list_to_py(const TokenList& l);

// Adds k references to o at once.
inline void incref_by(PyObject* o, Py_ssize_t k) {
#if !defined(Py_GIL_DISABLED)
  if (_Py_IsImmortal(o)) return;
  Py_SET_REFCNT(o, Py_REFCNT(o) + k);
#else
  for (Py_ssize_t i = 0; i < k; ++i) Py_INCREF(o);
#endif
}

// FxHash over a byte string.
inline uint64_t fx_hash(const uint8_t* p, size_t n) {
  constexpr uint64_t K = 0x517cc1b727220a95ULL;
  uint64_t h = 0;
  auto mix = [&](uint64_t w) { h = ((h << 5) | (h >> 59)) ^ w; h *= K; };
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
    p += 8;
    n -= 8;
  }
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    mix(w ^ (uint64_t(n) << 56));
  }
  return h;
}

// Per-call map from a byte string (a slice of the call's text) to the one
// Python object made for it. Owns one reference to each object.
class TextObjectMap {
 public:
  TextObjectMap() = default;
  TextObjectMap(const TextObjectMap&) = delete;
  ~TextObjectMap() {
    for (Slot& s : slots_)
      if (s.obj) Py_DECREF(s.obj);
  }
  // The object stored for the bytes, or nullptr.
  PyObject** find_or_slot(const uint8_t* p, size_t n) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash();
    uint64_t h = fx_hash(p, n);
    size_t mask = slots_.size() - 1;
    for (size_t i = home(h);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.obj) {
        s.hash = h;
        s.key = p;
        s.len = n;
        return &s.obj;
      }
      if (s.hash == h && s.len == n && std::memcmp(s.key, p, n) == 0) return &s.obj;
    }
  }
  // Returns a new reference to the str for the bytes, making it once.
  PyObject* str_for(const uint8_t* p, size_t n) {
    PyObject** slot = find_or_slot(p, n);
    if (!*slot) {
      PyObject* s = str_from(p, n);
      if (!s) return nullptr;
      *slot = s;
      ++size_;
    }
    Py_INCREF(*slot);
    return *slot;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const uint8_t* key = nullptr;
    size_t len = 0;
    PyObject* obj = nullptr;
  };
  // The slot comes from the high bits of the hash: for short keys the low
  // bits of an FxHash depend on the first bytes only.
  size_t home(uint64_t h) const { return static_cast<size_t>(h >> shift_); }
  void rehash() {
    size_t cap = slots_.empty() ? 64 : slots_.size() * 2;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(cap));
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(cap, Slot{});
    for (Slot& s : old) {
      if (!s.obj) continue;
      for (size_t i = home(s.hash);; i = (i + 1) & (cap - 1))
        if (!slots_[i].obj) { slots_[i] = s; break; }
    }
  }
  std::vector<Slot> slots_;
  size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace tsl
