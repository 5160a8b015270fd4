// The method frame: every method of every class runs in it. It binds the
// arguments, checks the receiver, converts s / replacement / inputs, runs
// the body and reports failures, turning the engine's recursion guard and
// C++ allocation failures into Python exceptions.
#pragma once

#include <new>
#include <string>

#include "../lib/classes.hpp"

namespace tsl {

enum class MethodId : uint8_t {
  parse_string, matches, search_string, search_string_count, transform_string,
  parse_batch, parse_batch_count, search_string_flat, set,
};

const char* method_name(MethodId m);

// Body signatures. Each returns a new reference or nullptr with an error.
using TextBody = PyObject* (*)(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
// The transform body also gets the two str objects (a body may build its
// result from them directly).
using TransformBody = PyObject* (*)(ElementObject* self, PyObject* s_obj, const uint8_t* s, size_t len,
                                    PyObject* r_obj, const uint8_t* r, size_t rlen);
using ListBody = PyObject* (*)(ElementObject* self, PyObject* inputs);
using ObjectBody = PyObject* (*)(ElementObject* self, PyObject* arg);

namespace frame {

// "Class.method()": made once per (class, method).
const char* callable_name(ClassId c, MethodId m);

bool check_receiver(PyObject* self, ClassId c);

// Runs a body with the recursion guard armed and exceptions contained.
template <class F>
inline PyObject* guarded(F&& body) {
  init_stack_guard();
  g_stack_guard.overflow = false;
  PyObject* result = py::contain(body);
  if (g_stack_guard.overflow) {
    g_stack_guard.overflow = false;
    Py_XDECREF(result);
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded while matching a grammar "
                    "(left recursion through a Forward, or nesting too deep)");
    return nullptr;
  }
  return result;
}

}  // namespace frame

template <ClassId C, MethodId M, TextBody B>
PyObject* text_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return py::contain([&]() -> PyObject* {
    static const char* const names[] = {"s"};
    const py::ArgSpec spec{frame::callable_name(C, M), names, 1, 1};
    PyObject* a[1];
    if (!py::bind_fastcall(spec, args, nargs, kwnames, a)) return nullptr;
    if (!frame::check_receiver(self, C)) return nullptr;
    const uint8_t* s;
    size_t len;
    if (!py::str_arg("s", a[0], &s, &len)) return nullptr;
    auto* obj = reinterpret_cast<ElementObject*>(self);
    return frame::guarded([&] { return B(obj, s, len, a[0]); });
  });
}

template <ClassId C, MethodId M, TransformBody B>
PyObject* transform_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return py::contain([&]() -> PyObject* {
    static const char* const names[] = {"s", "replacement"};
    const py::ArgSpec spec{frame::callable_name(C, M), names, 2, 2};
    PyObject* a[2];
    if (!py::bind_fastcall(spec, args, nargs, kwnames, a)) return nullptr;
    if (!frame::check_receiver(self, C)) return nullptr;
    const uint8_t *s, *r;
    size_t len, rlen;
    if (!py::str_arg("s", a[0], &s, &len)) return nullptr;
    if (!py::str_arg("replacement", a[1], &r, &rlen)) return nullptr;
    auto* obj = reinterpret_cast<ElementObject*>(self);
    return frame::guarded([&] { return B(obj, a[0], s, len, a[1], r, rlen); });
  });
}

template <ClassId C, MethodId M, ListBody B>
PyObject* list_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return py::contain([&]() -> PyObject* {
    static const char* const names[] = {"inputs"};
    const py::ArgSpec spec{frame::callable_name(C, M), names, 1, 1};
    PyObject* a[1];
    if (!py::bind_fastcall(spec, args, nargs, kwnames, a)) return nullptr;
    if (!frame::check_receiver(self, C)) return nullptr;
    if (!PyList_Check(a[0])) {
      py::type_error_arg("inputs", a[0], "list");
      return nullptr;
    }
    auto* obj = reinterpret_cast<ElementObject*>(self);
    // The list is read in place: keep other threads from changing it
    // meanwhile (a no-op where the interpreter lock does that already).
    PyObject* result;
    Py_BEGIN_CRITICAL_SECTION(a[0]);
    result = frame::guarded([&] { return B(obj, a[0]); });
    Py_END_CRITICAL_SECTION();
    return result;
  });
}

template <ClassId C, MethodId M, ObjectBody B>
PyObject* object_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return py::contain([&]() -> PyObject* {
    static const char* const names[] = {"expr"};
    const py::ArgSpec spec{frame::callable_name(C, M), names, 1, 1};
    PyObject* a[1];
    if (!py::bind_fastcall(spec, args, nargs, kwnames, a)) return nullptr;
    if (!frame::check_receiver(self, C)) return nullptr;
    auto* obj = reinterpret_cast<ElementObject*>(self);
    return frame::guarded([&] { return B(obj, a[0]); });
  });
}

// The element of the receiver, as its own type.
template <class E>
inline const E& element_of(ElementObject* self) {
  return static_cast<const E&>(*self->element);
}

}  // namespace tsl
