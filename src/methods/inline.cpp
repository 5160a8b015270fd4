#include "inline.hpp"

namespace tsl::inl {

PyObject* match_first_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const auto& e = element_of<MatchFirstElement>(self);
  size_t i = whitespace_end(s, len, 0);
  ParseInput in{s, len, true};
  for (const ElementRef& c : e.children) {
    ParseOutcome o;
    child_parse(*c, o, in, i);
    if (o.ok) return token_list_to_py(o.tokens);
    if (g_stack_guard.overflow) return nullptr;
  }
  PyErr_SetString(PyExc_ValueError, "No match found");
  return nullptr;
}

PyObject* optional_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const auto& e = element_of<OptionalElement>(self);
  size_t i = whitespace_end(s, len, 0);
  MatchResult r = child_try(*e.inner, s, len, i);
  if (!r.matched || r.end == i) return PyList_New(0);
  return parse_string_driver(e, s, len);
}

PyObject* suppress_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const auto& e = element_of<SuppressElement>(self);
  size_t i = whitespace_end(s, len, 0);
  if (child_try(*e.inner, s, len, i).matched) return PyList_New(0);
  if (g_stack_guard.overflow) return nullptr;
  PyErr_SetString(PyExc_ValueError, "No match (suppressed)");
  return nullptr;
}

PyObject* suppress_parse_batch(ElementObject* self, PyObject* inputs) {
  const auto& e = element_of<SuppressElement>(self);
  py::PyRef shared = py::PyRef::steal(PyList_New(0));
  if (!shared) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(inputs);
  if (n == 0) return shared.release();
  py::PyRef result = py::PyRef::steal(PyList_New(n));
  if (!result) return nullptr;
  PyObject** items = list_items(inputs);
  for (Py_ssize_t k = 0; k < n; ++k) {
    size_t len;
    const uint8_t* t = item_text(items[k], &len);
    if (!t) return nullptr;
    PyObject* row;
    if (child_try(*e.inner, t, len, 0).matched) {
      row = shared.get();
      Py_INCREF(row);
    } else {
      row = PyList_New(0);
      if (!row) return nullptr;
    }
    PyList_SET_ITEM(result.get(), k, row);
  }
  return result.release();
}

}  // namespace tsl::inl
