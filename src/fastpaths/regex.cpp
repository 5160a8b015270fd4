#include "regex.hpp"

#include <string>
#include <vector>

#include "../elements/chars.hpp"
#include "../methods/drivers.hpp"
#include "../methods/inline.hpp"
#include "object_token_map.hpp"
#include "span_object_map.hpp"

namespace tsl::fast {

namespace {

const RegexElement& regex_of(ElementObject* self) { return element_of<RegexElement>(self); }

}  // namespace

PyObject* regex_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const RegexElement& e = regex_of(self);
  size_t i = whitespace_end(s, len, 0);
  size_t end;
  if (!e.compiled->match_at(s, len, i, &end)) {
    PyErr_SetString(PyExc_ValueError, "Expected regex match");
    return nullptr;
  }
  py::PyRef tok = py::PyRef::steal(str_from(s + i, end - i));
  if (!tok) return nullptr;
  PyObject* list = PyList_New(1);
  if (!list) return nullptr;
  PyList_SET_ITEM(list, 0, tok.release());
  return list;
}

PyObject* regex_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj) {
  return inl::matches_full<RegexElement>(self, s, len, s_obj);
}

PyObject* regex_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const RegexElement& e = regex_of(self);
  std::vector<std::pair<size_t, size_t>> spans;
  spans.reserve(len / 16);
  e.compiled->for_each_match(s, len, [&](size_t a, size_t b) { spans.emplace_back(a, b); });
  const size_t n = spans.size();
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!result || n == 0) return result.release();
  // The result stays away from the cycle collector while it is filled.
  PyObject_GC_UnTrack(result.get());
  PyObject** slots = list_items(result.get());
  py::PyRef empty;  // the one str of the empty matches
  bool ok = true;
  {
    // Equal texts share one str: keys are prepared a few matches ahead of
    // their lookup so that the table misses of new texts overlap. The map
    // gives the rows their references to the strs when it goes.
    SpanObjectMap map(s, len, n / 8);
    constexpr size_t kAhead = 16;  // a power of two
    SpanObjectMap::Probe probes[kAhead];
    auto place = [&](size_t j) -> bool {
      size_t a = spans[j].first, b = spans[j].second;
      PyObject* str;
      PyObject* row = PyList_New(1);
      if (!row) return false;
      if (a == b) {
        if (!empty) {
          empty = py::PyRef::steal(PyUnicode_FromStringAndSize("", 0));
          if (!empty) {
            Py_DECREF(row);
            return false;
          }
        }
        str = empty.get();
        Py_INCREF(str);
      } else {
        SpanObjectMap::Slot* slot = map.find(s + a, b - a, probes[j & (kAhead - 1)]);
        if (!slot->obj) {
          slot->obj = str_from(s + a, b - a);
          if (!slot->obj) {
            Py_DECREF(row);
            return false;
          }
        }
        map.use(slot);
        str = slot->obj;
      }
      PyList_SET_ITEM(row, 0, str);
      slots[j] = row;
      return true;
    };
    for (size_t j = 0; ok && j < n; ++j) {
      if (j >= kAhead) ok = place(j - kAhead);
      size_t a = spans[j].first, b = spans[j].second;
      if (a != b) {
        probes[j & (kAhead - 1)] = map.prepare(s + a, b - a);
        map.prefetch(probes[j & (kAhead - 1)]);
      }
    }
    for (size_t j = n > kAhead ? n - kAhead : 0; ok && j < n; ++j) ok = place(j);
  }
  PyObject_GC_Track(result.get());
  if (!ok) return nullptr;
  return result.release();
}

PyObject* regex_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const RegexElement& e = regex_of(self);
  return PyLong_FromSize_t(e.compiled->count_matches(s, len));
}

PyObject* regex_transform_string(ElementObject* self, PyObject*, const uint8_t* s, size_t len, PyObject*,
                                 const uint8_t* r, size_t rlen) {
  const RegexElement& e = regex_of(self);
  std::string out;
  out.reserve(len);
  size_t last = 0;
  e.compiled->for_each_match(s, len, [&](size_t a, size_t b) {
    out.append(reinterpret_cast<const char*>(s) + last, a - last);
    out.append(reinterpret_cast<const char*>(r), rlen);
    last = b;
  });
  out.append(reinterpret_cast<const char*>(s) + last, len - last);
  return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

namespace {

// The batch token of one input: nullptr with *has = false when the
// anchored pattern does not match; the input itself when the match covers
// it; else a new str of the match. Returns false with an exception set.
bool batch_token(const RegexElement& e, PyObject* item, PyObject** token) {
  size_t len;
  const uint8_t* t = item_text(item, &len);
  if (!t) return false;
  size_t end;
  if (!e.compiled->match_at(t, len, 0, &end)) {
    *token = nullptr;
    return true;
  }
  if (end == len) {
    Py_INCREF(item);
    *token = item;
    return true;
  }
  *token = str_from(t, end);
  return *token != nullptr;
}

}  // namespace

PyObject* regex_parse_batch(ElementObject* self, PyObject* inputs) {
  const RegexElement& e = regex_of(self);
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyList_New(0);
  PyObject** items = list_items(inputs);
  size_t k = n >= 2 ? list_period(items, n) : 0;
  if (k) {
    // Period path: tokens of the k period inputs, repeated.
    std::vector<PyObject*> tokens;  // owned references
    tokens.reserve(k);              // no allocation once tokens exist
    uint8_t slots[128];
    auto release = [&] { for (PyObject* o : tokens) Py_DECREF(o); };
    for (size_t i = 0; i < k; ++i) {
      PyObject* tok;
      if (!batch_token(e, items[i], &tok)) {
        release();
        return nullptr;
      }
      if (tok) {
        slots[i] = static_cast<uint8_t>(tokens.size());
        tokens.push_back(tok);
      } else {
        slots[i] = 0xFF;
      }
    }
    size_t d = n / k, r = n - d * k, t = tokens.size();
    if (r == 0 && t > 0) {
      py::PyRef base = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(t)));
      if (!base) {
        release();
        return nullptr;
      }
      for (size_t j = 0; j < t; ++j) PyList_SET_ITEM(base.get(), static_cast<Py_ssize_t>(j), tokens[j]);
      return PySequence_Repeat(base.get(), static_cast<Py_ssize_t>(d));
    }
    size_t tail = 0;
    for (size_t j = 0; j < r; ++j) tail += slots[j] != 0xFF;
    size_t total = d * t + tail;
    std::vector<Py_ssize_t> extra;
    try {
      extra.assign(t, static_cast<Py_ssize_t>(d) - 1);
    } catch (...) {
      release();
      throw;
    }
    PyObject* result = PyList_New(static_cast<Py_ssize_t>(total));
    if (!result) {
      release();
      return nullptr;
    }
    if (total == 0) return result;
    PyObject** out = list_items(result);
    for (size_t j = 0; j < t; ++j) out[j] = tokens[j];
    size_t full = d * t, filled = full;
    repeat_prefix(out, t, full);
    for (size_t j = 0; j < r; ++j) {
      if (slots[j] == 0xFF) continue;
      out[filled++] = tokens[slots[j]];
      ++extra[slots[j]];
    }
    for (size_t j = 0; j < t; ++j) incref_by(tokens[j], extra[j]);
    return result;
  }
  // Map path: one token per distinct input object.
  ObjectTokenMap map(n);
  std::vector<PyObject*> out;  // borrowed from the map
  out.reserve(n);
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) map.prefetch(items[i + kAhead]);
    bool inserted;
    ObjectTokenMap::Entry* entry = map.find_or_insert(items[i], &inserted);
    if (inserted) {
      PyObject* tok;
      if (!batch_token(e, items[i], &tok)) return nullptr;
      entry->token = tok;
    }
    if (entry->token) out.push_back(entry->token);
  }
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(out.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < out.size(); ++i) {
    Py_INCREF(out[i]);
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), out[i]);
  }
  return list;
}

PyObject* regex_parse_batch_count(ElementObject* self, PyObject* inputs) {
  const RegexElement& e = regex_of(self);
  size_t count;
  if (!batch_count(
          inputs,
          [&](const uint8_t* t, size_t len) {
            size_t end;
            return e.compiled->match_at(t, len, 0, &end);
          },
          &count))
    return nullptr;
  return PyLong_FromSize_t(count);
}

}  // namespace tsl::fast
