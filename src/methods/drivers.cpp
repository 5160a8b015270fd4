#include "drivers.hpp"

#include <algorithm>
#include <cstring>

namespace tsl {

// ---------------------------------------------------------------------------
// Token conversion

PyObject* tokens_to_list(const Token& t) {
  if (!t.is_group()) {
    const SharedText* s = t.text();
    return PyUnicode_FromStringAndSize(s->data(), static_cast<Py_ssize_t>(s->size()));
  }
  return token_list_to_py(t.items());
}

PyObject* token_list_to_py(const TokenList& l) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(l.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < l.size(); ++i) {
    PyObject* o = tokens_to_list(l[i]);
    if (!o) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), o);
  }
  return list;
}

// ---------------------------------------------------------------------------
// Single-text drivers

PyObject* parse_string_driver(const Element& e, const uint8_t* text, size_t len) {
  WholeParseResult r;
  parse_whole(r, e, text, len);
  if (!r.ok) {
    std::string_view m = r.error.message.view();
    py::PyRef msg = py::PyRef::steal(
        PyUnicode_FromStringAndSize(m.data(), static_cast<Py_ssize_t>(m.size())));
    if (!msg) return nullptr;
    PyErr_Format(PyExc_ValueError, "ParseException at position %zu: %U", r.error.offset, msg.get());
    return nullptr;
  }
  return token_list_to_py(r.tokens);
}

PyObject* search_string_driver(const Element& e, const uint8_t* text, size_t len) {
  if (len == 0) return PyList_New(0);
  std::vector<std::pair<size_t, size_t>> spans;
  match_scan(
      text, len, [&](size_t p) { return e.try_match_at(text, len, p); },
      [&](size_t s, size_t end) { spans.emplace_back(s, end); });
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(spans.size())));
  if (!result || spans.empty()) return result.release();
  if (e.kind() != ElementKind::Normal) {
    ParseInput in{text, len, true};
    for (size_t i = 0; i < spans.size(); ++i) {
      ParseOutcome o;
      e.parse_impl(o, in, spans[i].first);
      PyObject* row = o.ok ? token_list_to_py(o.tokens) : PyList_New(0);
      if (!row) return nullptr;
      PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), row);
    }
    return result.release();
  }
  TextObjectMap map;
  for (size_t i = 0; i < spans.size(); ++i) {
    PyObject* s = map.str_for(text + spans[i].first, spans[i].second - spans[i].first);
    if (!s) return nullptr;
    PyObject* row = PyList_New(1);
    if (!row) {
      Py_DECREF(s);
      return nullptr;
    }
    PyList_SET_ITEM(row, 0, s);
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), row);
  }
  return result.release();
}

// ---------------------------------------------------------------------------
// List shortcuts

bool is_uniform_list(PyObject* const* items, size_t n) {
  PyObject* first = items[0];
  size_t i = 1;
  for (; i + 4 <= n; i += 4) {
    if ((items[i] != first) | (items[i + 1] != first) | (items[i + 2] != first) |
        (items[i + 3] != first))
      return false;
  }
  for (; i < n; ++i)
    if (items[i] != first) return false;
  return true;
}

size_t list_period(PyObject* const* items, size_t n) {
  if (n < 2) return 0;
  size_t m = std::min<size_t>(n, 128);
  size_t k = 0;
  for (size_t i = 1; i < m; ++i)
    if (items[i] == items[0]) {
      k = i;
      break;
    }
  if (k == 0 || 2 * k > n) return 0;
  for (size_t i = k; i < n; ++i)
    if (items[i] != items[i - k]) return 0;
  return k;
}

size_t text_period(const uint8_t* data, size_t len) {
  if (len <= 3) return 0;
  size_t m = std::min<size_t>(len, 1025);
  const uint8_t first = data[0];
  size_t p = 1;
  while (p < m) {
    const void* hit = std::memchr(data + p, first, m - p);
    if (!hit) return 0;
    p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (2 * p > len) return 0;
    if (std::memcmp(data, data + p, p) == 0) return p;
    ++p;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// List drivers

PyObject* parse_from_start(const Element& e, PyObject* item) {
  size_t len;
  const uint8_t* t = item_text(item, &len);
  if (!t) return nullptr;
  ParseInput in{t, len, true};
  ParseOutcome o;
  e.parse_impl(o, in, 0);
  return o.ok ? token_list_to_py(o.tokens) : PyList_New(0);
}

PyObject* repeat_rows(std::vector<PyObject*>& rows, size_t n) {
  size_t k = rows.size();
  size_t d = n / k, r = n % k;
  PyObject* result;
  if (r == 0) {
    py::PyRef base = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(k)));
    if (!base) {
      for (PyObject* o : rows) Py_DECREF(o);
      rows.clear();
      return nullptr;
    }
    for (size_t i = 0; i < k; ++i) PyList_SET_ITEM(base.get(), static_cast<Py_ssize_t>(i), rows[i]);
    rows.clear();
    return PySequence_Repeat(base.get(), static_cast<Py_ssize_t>(d));
  }
  result = PyList_New(static_cast<Py_ssize_t>(n));
  if (!result) {
    for (PyObject* o : rows) Py_DECREF(o);
    rows.clear();
    return nullptr;
  }
  PyObject** slots = list_items(result);
  for (size_t i = 0; i < k; ++i) slots[i] = rows[i];
  size_t full = d * k;
  repeat_prefix(slots, k, full);
  for (size_t i = 0; i < r; ++i) slots[full + i] = rows[i];
  // Row j fills d slots, plus one more when j < r; it holds one reference.
  for (size_t j = 0; j < k; ++j) incref_by(rows[j], static_cast<Py_ssize_t>(d - 1 + (j < r ? 1 : 0)));
  rows.clear();
  return result;
}

PyObject* parse_batch_driver(const Element& e, PyObject* inputs) {
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyList_New(0);
  PyObject** items = list_items(inputs);
  if (is_uniform_list(items, n)) {
    py::PyRef row = py::PyRef::steal(parse_from_start(e, items[0]));
    if (!row) return nullptr;
    py::PyRef one = py::PyRef::steal(PyList_New(1));
    if (!one) return nullptr;
    PyList_SET_ITEM(one.get(), 0, row.release());
    return PySequence_Repeat(one.get(), static_cast<Py_ssize_t>(n));
  }
  if (size_t k = list_period(items, n)) {
    std::vector<PyObject*> rows;
    rows.reserve(k);
    for (size_t j = 0; j < k; ++j) {
      PyObject* row = parse_from_start(e, items[j]);
      if (!row) {
        for (PyObject* o : rows) Py_DECREF(o);
        return nullptr;
      }
      rows.push_back(row);
    }
    return repeat_rows(rows, n);
  }
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!result) return nullptr;
  PyObject* prev_row = nullptr;
  for (size_t i = 0; i < n; ++i) {
    PyObject* row;
    if (i > 0 && items[i] == items[i - 1]) {
      row = prev_row;
      Py_INCREF(row);
    } else {
      row = parse_from_start(e, items[i]);
      if (!row) return nullptr;
    }
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), row);
    prev_row = row;
  }
  return result.release();
}

}  // namespace tsl
