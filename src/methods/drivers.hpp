// Shared drivers of the generic method bodies: the single-text drivers
// (parse, search, transform), the list drivers with their repetition
// shortcuts, and the scan they share.
//
// All drivers run with the interpreter lock held and return a new
// reference, or nullptr with a Python exception set.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../elements/core.hpp"
#include "identity_cache.hpp"
#include "pyutil.hpp"

namespace tsl {

// ---------------------------------------------------------------------------
// Scans

// Non-overlapping scan: every offset below len is tried; a match of at
// least one byte is reported and the scan resumes at its end; otherwise it
// moves on by one byte. on_span(start, end) gets the non-empty matches.
template <class Test, class OnSpan>
inline void match_scan(const uint8_t* text, size_t len, Test&& test, OnSpan&& on_span) {
  size_t p = 0;
  while (p < len) {
    MatchResult r = test(p);
    if (r.matched && r.end > p) {
      on_span(p, r.end);
      p = r.end;
    } else {
      ++p;
    }
  }
}

// The counting form: the same offsets, every match counted, zero-width
// matches included.
template <class Test>
inline size_t match_scan_count(size_t len, Test&& test) {
  size_t p = 0, count = 0;
  while (p < len) {
    MatchResult r = test(p);
    if (r.matched) {
      ++count;
      p = r.end > p ? r.end : p + 1;
    } else {
      ++p;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// Single-text drivers

PyObject* parse_string_driver(const Element& e, const uint8_t* text, size_t len);
PyObject* search_string_driver(const Element& e, const uint8_t* text, size_t len);

template <class E>
PyObject* transform_string_driver(const E& e, const uint8_t* text, size_t len,
                                  const uint8_t* repl, size_t rlen) {
  if (len == 0) return PyUnicode_FromStringAndSize("", 0);
  std::string out;
  out.reserve(len);
  size_t c = 0;
  match_scan(
      text, len, [&](size_t p) { return e.try_match_at(text, len, p); },
      [&](size_t s, size_t end) {
        out.append(reinterpret_cast<const char*>(text) + c, s - c);
        out.append(reinterpret_cast<const char*>(repl), rlen);
        c = end;
      });
  out.append(reinterpret_cast<const char*>(text) + c, len - c);
  return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

// ---------------------------------------------------------------------------
// List shortcuts

inline PyObject** list_items(PyObject* list) { return reinterpret_cast<PyListObject*>(list)->ob_item; }

bool is_uniform_list(PyObject* const* items, size_t n);
// The period k (1 <= k < 128), or 0 when there is none.
size_t list_period(PyObject* const* items, size_t n);
// Smallest p (1..1024) whose first two p-byte blocks are equal, else 0.
size_t text_period(const uint8_t* data, size_t len);

// Per-call identity cache of the count drivers: 1 matched, 2 not.
using PointerCache = IdentityCache<uint8_t>;

// UTF-8 bytes of a list item; nullptr with the exception of
// PyUnicode_AsUTF8AndSize set.
inline const uint8_t* item_text(PyObject* item, size_t* len) {
  Py_ssize_t n;
  const char* s = PyUnicode_AsUTF8AndSize(item, &n);
  if (!s) return nullptr;
  *len = static_cast<size_t>(n);
  return reinterpret_cast<const uint8_t*>(s);
}

// Row of one item: the tokens of a parse at offset 0 (flag set), or a new
// empty list on failure.
PyObject* parse_from_start(const Element& e, PyObject* item);

// Copies slots[0, filled) over the slots after it, doubling the run each
// time, until slots[0, full) is filled.
inline void repeat_prefix(PyObject** slots, size_t filled, size_t full) {
  while (filled < full) {
    size_t run = filled < full - filled ? filled : full - filled;
    std::memcpy(slots + filled, slots, run * sizeof(PyObject*));
    filled += run;
  }
}

// Builds a result of n slots from the rows of a list of period k (rows has
// k entries, each a new reference that the call consumes).
PyObject* repeat_rows(std::vector<PyObject*>& rows, size_t n);

PyObject* parse_batch_driver(const Element& e, PyObject* inputs);

// Count of the items at whose start `test(text, len)` matches, with the
// uniform, period and pointer-cache shortcuts. Returns false with an
// exception set when an item's text cannot be had.
template <class Test>
bool batch_count(PyObject* inputs, Test&& test, size_t* count) {
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  *count = 0;
  if (n == 0) return true;
  PyObject** items = list_items(inputs);
  auto one = [&](PyObject* item, bool* ok) -> bool {
    size_t len;
    const uint8_t* t = item_text(item, &len);
    if (!t) { *ok = false; return false; }
    return test(t, len);
  };
  bool ok = true;
  if (is_uniform_list(items, n)) {
    bool m = one(items[0], &ok);
    if (!ok) return false;
    *count = m ? n : 0;
    return true;
  }
  if (size_t k = list_period(items, n)) {
    size_t h = 0;
    for (size_t i = 0; i < k; ++i) {
      if (one(items[i], &ok)) ++h;
      if (!ok) return false;
    }
    size_t d = n / k, c = h * d;
    for (size_t i = d * k; i < n; ++i) {
      if (one(items[i], &ok)) ++c;
      if (!ok) return false;
    }
    *count = c;
    return true;
  }
  PointerCache cache;
  size_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    uintptr_t key = reinterpret_cast<uintptr_t>(items[i]);
    int slot;
    const uint8_t* hit = cache.find(key, &slot);
    uint8_t v;
    if (hit) {
      v = *hit;
    } else {
      bool m = one(items[i], &ok);
      if (!ok) return false;
      v = m ? 1 : 2;
      cache.store(slot, key, v);
    }
    if (v == 1) ++c;
  }
  *count = c;
  return true;
}

template <class E>
PyObject* parse_batch_count_driver(const E& e, PyObject* inputs) {
  size_t count;
  if (!batch_count(inputs, [&](const uint8_t* t, size_t len) { return e.try_match_at(t, len, 0).matched; },
                   &count))
    return nullptr;
  return PyLong_FromUnsignedLongLong(count);
}

inline PyObject* parse_batch_count_dyn(const Element& child, PyObject* inputs) {
  return parse_batch_count_driver(child, inputs);
}

}  // namespace tsl
