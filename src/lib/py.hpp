// Thin C++ layer over the CPython C API: owning references and the
// argument binding whose TypeError texts every callable shares.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tsl::py {

// Owning handle to a PyObject (move-only; releases on scope exit).
class PyRef {
 public:
  PyRef() = default;
  static PyRef steal(PyObject* o) { PyRef r; r.p_ = o; return r; }
  static PyRef borrow(PyObject* o) { Py_XINCREF(o); return steal(o); }
  PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyRef& operator=(PyRef&& o) noexcept { std::swap(p_, o.p_); return *this; }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Runs f with every C++ exception turned into a Python one: nothing thrown
// crosses into the interpreter.
template <class F>
inline PyObject* contain(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error in tessaline");
    return nullptr;
  }
}

// How a callable's arguments bind: all parameters positional-or-keyword,
// the first `required` of them required.
struct ArgSpec {
  const char* callable;  // "Word.parse_string()", "one_of()"
  const char* const* names;
  int count;
  int required;
};

// Binds vectorcall-style arguments into out[0..count) (borrowed; NULL for
// an omitted optional parameter). Returns false with TypeError set.
bool bind_fastcall(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** out);

// The same for a tuple and an optional dict (constructors).
bool bind_tuple(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out);

// "argument '{}': '{}' object is not an instance of '{}'" (or the 'None'
// form). Always returns false.
bool type_error_arg(const char* param, PyObject* obj, const char* expected);

// Rewrites a pending TypeError as "argument '{}': {}", keeping its cause.
void prefix_type_error(const char* param);

// The UTF-8 bytes of a str argument (a str subclass is accepted). Sets the
// argument TypeError for another type, or lets the UnicodeEncodeError of a
// lone surrogate through.
bool str_arg(const char* param, PyObject* obj, const uint8_t** data, size_t* len);

// Qualified name of a type as a UTF-8 string.
std::string qualname(PyTypeObject* t);

}  // namespace tsl::py
