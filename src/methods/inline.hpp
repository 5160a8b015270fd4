// Inline bodies: the matches rules, the parse bodies of MatchFirst,
// Optional and Suppress, and the count bodies (scan counts, closed forms
// and batch counts) that run their element's test in place.
#pragma once

#include "../elements/chars.hpp"
#include "../elements/forward.hpp"
#include "../elements/literals.hpp"
#include "../elements/positional.hpp"
#include "../elements/structure.hpp"
#include "drivers.hpp"
#include "frame.hpp"

namespace tsl {

inline PyObject* py_bool(bool b) {
  PyObject* r = b ? Py_True : Py_False;
  Py_INCREF(r);
  return r;
}

// The element must cover the text, give or take whitespace at both ends.
template <class Test>
inline bool full_match_rule(const uint8_t* s, size_t len, Test&& test) {
  size_t i = whitespace_end(s, len, 0);
  MatchResult r = test(i);
  return r.matched && whitespace_end(s, len, r.end) == len;
}

// The element must match at offset 0; what follows does not matter.
template <class Test>
inline bool prefix_match_rule(Test&& test) {
  return test(size_t(0)).matched;
}

namespace inl {

// --- matches

template <class E>
PyObject* matches_full(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const E& e = element_of<E>(self);
  return py_bool(full_match_rule(s, len, [&](size_t p) { return e.try_match_at(s, len, p); }));
}

template <class E>
PyObject* matches_prefix(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const E& e = element_of<E>(self);
  return py_bool(prefix_match_rule([&](size_t p) { return e.try_match_at(s, len, p); }));
}

template <bool Answer>
PyObject* matches_constant(ElementObject*, const uint8_t*, size_t, PyObject*) {
  return py_bool(Answer);
}

inline PyObject* matches_string_end(ElementObject*, const uint8_t*, size_t len, PyObject*) {
  return py_bool(len == 0);
}

inline PyObject* matches_line_end(ElementObject*, const uint8_t* s, size_t len, PyObject*) {
  return py_bool(len == 0 || s[0] == 0x0A);
}

// --- parse bodies

PyObject* match_first_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* optional_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* suppress_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* suppress_parse_batch(ElementObject* self, PyObject* inputs);

// --- search_string_count

template <class E>
PyObject* count_scan(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const E& e = element_of<E>(self);
  return PyLong_FromSize_t(match_scan_count(len, [&](size_t p) { return e.try_match_at(s, len, p); }));
}

inline size_t count_byte(const uint8_t* s, size_t len, uint8_t b) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) n += s[i] == b;
  return n;
}

inline PyObject* count_empty(ElementObject*, const uint8_t*, size_t len, PyObject*) {
  return PyLong_FromSize_t(len);
}
inline PyObject* count_zero(ElementObject*, const uint8_t*, size_t, PyObject*) {
  return PyLong_FromSize_t(0);
}
inline PyObject* count_string_start(ElementObject*, const uint8_t*, size_t len, PyObject*) {
  return PyLong_FromSize_t(len > 0 ? 1 : 0);
}
inline PyObject* count_line_end(ElementObject*, const uint8_t* s, size_t len, PyObject*) {
  return PyLong_FromSize_t(count_byte(s, len, 0x0A));
}
inline PyObject* count_line_start(ElementObject*, const uint8_t* s, size_t len, PyObject*) {
  if (len <= 1) return PyLong_FromSize_t(len);
  return PyLong_FromSize_t(1 + count_byte(s, len - 1, 0x0A));
}

// --- parse_batch_count with the test at offset 0 in place

template <class Test>
inline PyObject* batch_count_body(PyObject* inputs, Test&& test) {
  size_t count;
  if (!batch_count(inputs, test, &count)) return nullptr;
  return PyLong_FromSize_t(count);
}

template <bool Answer>
PyObject* batch_constant(ElementObject*, PyObject* inputs) {
  return batch_count_body(inputs, [](const uint8_t*, size_t) { return Answer; });
}
inline PyObject* batch_line_end(ElementObject*, PyObject* inputs) {
  return batch_count_body(inputs, [](const uint8_t* t, size_t m) { return m == 0 || t[0] == 0x0A; });
}
inline PyObject* batch_string_end(ElementObject*, PyObject* inputs) {
  return batch_count_body(inputs, [](const uint8_t*, size_t m) { return m == 0; });
}
inline PyObject* batch_char(ElementObject* self, PyObject* inputs) {
  const CharElement& c = element_of<CharElement>(self);
  return batch_count_body(inputs,
                          [&](const uint8_t* t, size_t m) { return c.try_match_at(t, m, 0).matched; });
}

}  // namespace inl
}  // namespace tsl
