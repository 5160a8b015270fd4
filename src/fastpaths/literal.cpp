#include "literal.hpp"

#include <memory>

#include "../methods/drivers.hpp"
#include "../methods/inline.hpp"
#include "../methods/identity_cache.hpp"
#include "scan/substring.hpp"

namespace tsl::fast {

namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A new list holding `item` (a new reference to it).
PyObject* one_item_list(PyObject* item) {
  PyObject* l = PyList_New(1);
  if (!l) return nullptr;
  Py_INCREF(item);
  PyList_SET_ITEM(l, 0, item);
  return l;
}

// A new list of n slots that all hold `row`: [row] * n.
PyObject* repeat_row(PyObject* row, size_t n) {
  py::PyRef one = py::PyRef::steal(one_item_list(row));
  if (!one) return nullptr;
  return PySequence_Repeat(one.get(), static_cast<Py_ssize_t>(n));
}

// Number of bytes of the text that are not identifier bytes.
size_t count_non_identifier(const uint8_t* s, size_t len) {
  size_t c = 0;
  for (size_t i = 0; i < len; ++i) c += !kIdentifierBytes[s[i]];
  return c;
}

size_t keyword_occurrences(const KeywordElement& e, const uint8_t* s, size_t len) {
  if (e.match_len == 0) return count_non_identifier(s, len);
  return scan::count_keyword(s, len, bytes_of(e.match_text), e.match_len);
}

// A new str with the same text as `s` (an exact str even for a subclass).
PyObject* copy_str(PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  int kind = PyUnicode_KIND(s);
  Py_UCS4 maxchar = PyUnicode_IS_ASCII(s) ? 0x7F
                    : kind == PyUnicode_1BYTE_KIND ? 0xFF
                    : kind == PyUnicode_2BYTE_KIND ? 0xFFFF
                                                   : 0x10FFFF;
  PyObject* r = PyUnicode_New(n, maxchar);
  if (!r) return nullptr;
  if (n) std::memcpy(PyUnicode_DATA(r), PyUnicode_DATA(s), static_cast<size_t>(n) * kind);
  return r;
}

// --- parse_batch / parse_batch_count over a verdict at offset 0

// Rows shared by verdict: every matching item's slot holds the one match
// row, every failing item's the one failure row.
template <class Test>
PyObject* batch_rows(PyObject* cached_str, PyObject* inputs, Test&& test) {
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyList_New(0);
  py::PyRef match_row = py::PyRef::steal(one_item_list(cached_str));
  if (!match_row) return nullptr;
  py::PyRef fail_row = py::PyRef::steal(PyList_New(0));
  if (!fail_row) return nullptr;
  PyObject** items = list_items(inputs);
  auto verdict = [&](PyObject* item, bool* matched) {
    size_t len;
    const uint8_t* t = item_text(item, &len);
    if (!t) return false;
    *matched = test(t, len);
    return true;
  };
  bool matched;
  if (is_uniform_list(items, n)) {
    if (!verdict(items[0], &matched)) return nullptr;
    return repeat_row(matched ? match_row.get() : fail_row.get(), n);
  }
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!result) return nullptr;
  PyObject** slots = list_items(result.get());
  // Slots are written without touching reference counts; the rows gain
  // theirs in one step at the end.
  size_t matches = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 || items[i] != items[i - 1]) {
      if (!verdict(items[i], &matched)) {
        std::memset(slots, 0, i * sizeof(PyObject*));
        return nullptr;
      }
    }
    slots[i] = matched ? match_row.get() : fail_row.get();
    matches += matched;
  }
  incref_by(match_row.get(), static_cast<Py_ssize_t>(matches));
  incref_by(fail_row.get(), static_cast<Py_ssize_t>(n - matches));
  return result.release();
}

// Count with previous_item_reuse after the uniform test.
template <class Test>
PyObject* batch_count_prev(PyObject* inputs, Test&& test) {
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyLong_FromUnsignedLongLong(0);
  PyObject** items = list_items(inputs);
  size_t len;
  if (is_uniform_list(items, n)) {
    const uint8_t* t = item_text(items[0], &len);
    if (!t) return nullptr;
    return PyLong_FromUnsignedLongLong(test(t, len) ? n : 0);
  }
  size_t count = 0;
  bool matched = false;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 || items[i] != items[i - 1]) {
      const uint8_t* t = item_text(items[i], &len);
      if (!t) return nullptr;
      matched = test(t, len);
    }
    count += matched;
  }
  return PyLong_FromUnsignedLongLong(count);
}

// Count with the pointer cache after the uniform test (no period test).
template <class Test>
PyObject* batch_count_cached(PyObject* inputs, Test&& test) {
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyLong_FromUnsignedLongLong(0);
  PyObject** items = list_items(inputs);
  size_t len;
  if (is_uniform_list(items, n)) {
    const uint8_t* t = item_text(items[0], &len);
    if (!t) return nullptr;
    return PyLong_FromUnsignedLongLong(test(t, len) ? n : 0);
  }
  IdentityCache<bool> cache;
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    uintptr_t key = reinterpret_cast<uintptr_t>(items[i]);
    int slot;
    if (const bool* v = cache.find(key, &slot)) {
      count += *v;
      continue;
    }
    const uint8_t* t = item_text(items[i], &len);
    if (!t) return nullptr;
    bool matched = test(t, len);
    cache.store(slot, key, matched);
    count += matched;
  }
  return PyLong_FromUnsignedLongLong(count);
}

// --- transform_string

// Writes the text with every occurrence replaced into dst (exactly the
// length computed from the count of occurrences).
void write_replaced(uint8_t* dst, const uint8_t* s, size_t len, const uint8_t* needle, size_t m,
                    const uint8_t* r, size_t rlen) {
  constexpr size_t kBatch = 256;
  size_t pos[kBatch];
  size_t copied = 0, from = 0;
  for (;;) {
    size_t k = scan::find_substrings(s, len, needle, m, from, pos, kBatch);
    for (size_t j = 0; j < k; ++j) {
      size_t gap = pos[j] - copied;
      std::memcpy(dst, s + copied, gap);
      dst += gap;
      std::memcpy(dst, r, rlen);
      dst += rlen;
      copied = pos[j] + m;
    }
    if (k < kBatch) break;
    from = pos[kBatch - 1] + m;
  }
  std::memcpy(dst, s + copied, len - copied);
}



}  // namespace

size_t literal_count(const LiteralElement& e, const uint8_t* s, size_t len) {
  size_t m = e.match_text.size();
  if (m == 0) return len;
  return scan::count_substring(s, len, bytes_of(e.match_text), m);
}

namespace {

// The test of the batch methods: a match at offset 0 of an item.
template <class E>
auto verdict_at_start(const E& e) {
  return [&e](const uint8_t* t, size_t n) { return e.try_match_at(t, n, 0).matched; };
}

// search_string of the cached-text classes: c rows, all one list holding
// the object's cached str.
PyObject* cached_rows(ElementObject* self, size_t c) {
  if (c == 0) return PyList_New(0);
  py::PyRef row = py::PyRef::steal(one_item_list(self->cached_str));
  if (!row) return nullptr;
  return repeat_row(row.get(), c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Literal

PyObject* literal_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const auto& e = element_of<LiteralElement>(self);
  size_t i = whitespace_end(s, len, 0);
  if (e.try_match_at(s, len, i).matched) return one_item_list(self->cached_str);
  const SharedText* msg = self->error_text;
  PyObject* text = PyUnicode_FromStringAndSize(msg->data(), static_cast<Py_ssize_t>(msg->size()));
  if (!text) return nullptr;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
  return nullptr;
}

PyObject* literal_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj) {
  return inl::matches_full<LiteralElement>(self, s, len, s_obj);
}

PyObject* literal_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return cached_rows(self, literal_count(element_of<LiteralElement>(self), s, len));
}

PyObject* literal_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return PyLong_FromUnsignedLongLong(literal_count(element_of<LiteralElement>(self), s, len));
}

PyObject* literal_parse_batch(ElementObject* self, PyObject* inputs) {
  return batch_rows(self->cached_str, inputs, verdict_at_start(element_of<LiteralElement>(self)));
}

PyObject* literal_parse_batch_count(ElementObject* self, PyObject* inputs) {
  return batch_count_prev(inputs, verdict_at_start(element_of<LiteralElement>(self)));
}

PyObject* literal_transform_string(ElementObject* self, PyObject* s_obj, const uint8_t* s,
                                   size_t len, PyObject* r_obj, const uint8_t* r, size_t rlen) {
  const auto& e = element_of<LiteralElement>(self);
  size_t m = e.match_text.size();
  if (m == 0) return copy_str(s_obj);
  const uint8_t* needle = bytes_of(e.match_text);
  size_t c = scan::count_substring(s, len, needle, m);
  if (c == 0) return copy_str(s_obj);
  size_t grown;
  if (__builtin_mul_overflow(c, rlen, &grown) || __builtin_add_overflow(len - c * m, grown, &grown) ||
      grown > static_cast<size_t>(PY_SSIZE_T_MAX))
    return PyErr_NoMemory();
  size_t out_len = grown;
  if (PyUnicode_IS_ASCII(s_obj) && PyUnicode_IS_ASCII(r_obj)) {
    // ASCII in, ASCII out: write straight into the new str.
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(out_len), 0x7F);
    if (!out) return nullptr;
    write_replaced(PyUnicode_1BYTE_DATA(out), s, len, needle, m, r, rlen);
    return out;
  }
  std::unique_ptr<uint8_t[]> buf(new uint8_t[out_len ? out_len : 1]);
  write_replaced(buf.get(), s, len, needle, m, r, rlen);
  return PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(buf.get()),
                              static_cast<Py_ssize_t>(out_len), nullptr);
}

// ---------------------------------------------------------------------------
// Keyword

PyObject* keyword_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const auto& e = element_of<KeywordElement>(self);
  size_t i = whitespace_end(s, len, 0);
  if (e.try_match_at(s, len, i).matched) return one_item_list(self->cached_str);
  PyErr_SetString(PyExc_ValueError, "Expected keyword");
  return nullptr;
}

PyObject* keyword_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj) {
  return inl::matches_full<KeywordElement>(self, s, len, s_obj);
}

PyObject* keyword_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return cached_rows(self, keyword_occurrences(element_of<KeywordElement>(self), s, len));
}

PyObject* keyword_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return PyLong_FromUnsignedLongLong(keyword_occurrences(element_of<KeywordElement>(self), s, len));
}

PyObject* keyword_parse_batch(ElementObject* self, PyObject* inputs) {
  return batch_rows(self->cached_str, inputs, verdict_at_start(element_of<KeywordElement>(self)));
}

PyObject* keyword_parse_batch_count(ElementObject* self, PyObject* inputs) {
  return batch_count_cached(inputs, verdict_at_start(element_of<KeywordElement>(self)));
}

// ---------------------------------------------------------------------------
// Caseless

PyObject* caseless_literal_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                               PyObject*) {
  const auto& e = element_of<CaselessLiteralElement>(self);
  size_t m = e.lowered.size();
  size_t c = m == 0 ? len : scan::count_caseless(s, len, bytes_of(e.lowered), m, false);
  return PyLong_FromUnsignedLongLong(c);
}

PyObject* caseless_keyword_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                               PyObject*) {
  const auto& e = element_of<CaselessKeywordElement>(self);
  size_t m = e.match_len;
  size_t c = m == 0 ? count_non_identifier(s, len)
                    : scan::count_caseless(s, len, bytes_of(e.lowered), m, true);
  return PyLong_FromUnsignedLongLong(c);
}

}  // namespace tsl::fast
