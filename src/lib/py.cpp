#include "py.hpp"

namespace tsl::py {

namespace {

bool too_many_positional(const ArgSpec& spec, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (spec.required == spec.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given",
                 spec.callable, spec.count, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given",
                 spec.callable, spec.required, spec.count, given, verb);
  }
  return false;
}

// Binds one keyword; false with TypeError set on a fault.
bool bind_keyword(const ArgSpec& spec, PyObject* key, PyObject* value, PyObject** out) {
  for (int i = 0; i < spec.count; ++i) {
    int eq = PyUnicode_CompareWithASCIIString(key, spec.names[i]);
    if (eq == 0) {
      if (out[i]) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", spec.callable,
                     spec.names[i]);
        return false;
      }
      out[i] = value;
      return true;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", spec.callable, key);
  return false;
}

bool check_missing(const ArgSpec& spec, PyObject** out) {
  int missing[8];
  int n = 0;
  for (int i = 0; i < spec.required; ++i)
    if (!out[i]) missing[n++] = i;
  if (n == 0) return true;
  std::string names;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      if (n > 2) names += ",";
      names += (k == n - 1) ? " and " : " ";
    }
    names += "'";
    names += spec.names[missing[k]];
    names += "'";
  }
  PyErr_Format(PyExc_TypeError, "%s missing %d required positional %s: %s", spec.callable, n,
               n == 1 ? "argument" : "arguments", names.c_str());
  return false;
}

}  // namespace

bool bind_fastcall(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, PyObject** out) {
  for (int i = 0; i < spec.count; ++i) out[i] = nullptr;
  if (nargs > spec.count) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k)
      if (!bind_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
  }
  return check_missing(spec, out);
}

bool bind_tuple(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (int i = 0; i < spec.count; ++i) out[i] = nullptr;
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  if (nargs > spec.count) return too_many_positional(spec, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!bind_keyword(spec, key, value, out)) return false;
  }
  return check_missing(spec, out);
}

std::string qualname(PyTypeObject* t) {
  PyObject* q = PyType_GetQualName(t);
  if (!q) {
    PyErr_Clear();
    return t->tp_name;
  }
  Py_ssize_t n;
  const char* s = PyUnicode_AsUTF8AndSize(q, &n);
  std::string r = s ? std::string(s, n) : std::string(t->tp_name);
  if (!s) PyErr_Clear();
  Py_DECREF(q);
  return r;
}

bool type_error_arg(const char* param, PyObject* obj, const char* expected) {
  if (obj == Py_None) {
    PyErr_Format(PyExc_TypeError, "argument '%s': 'None' is not an instance of '%s'", param,
                 expected);
  } else {
    std::string q = qualname(Py_TYPE(obj));
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object is not an instance of '%s'", param,
                 q.c_str(), expected);
  }
  return false;
}

void prefix_type_error(const char* param) {
  PyObject* exc = PyErr_GetRaisedException();
  if (!exc) return;
  if (!PyErr_GivenExceptionMatches(exc, PyExc_TypeError)) {
    PyErr_SetRaisedException(exc);
    return;
  }
  PyObject* msg = PyObject_Str(exc);
  if (!msg) {
    Py_DECREF(exc);
    return;
  }
  PyObject* cause = PyException_GetCause(exc);
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", param, msg);
  Py_DECREF(msg);
  if (cause) {
    PyObject* fresh = PyErr_GetRaisedException();
    PyException_SetCause(fresh, cause);  // steals cause
    PyErr_SetRaisedException(fresh);
  }
  Py_DECREF(exc);
}

bool str_arg(const char* param, PyObject* obj, const uint8_t** data, size_t* len) {
  if (!PyUnicode_Check(obj)) return type_error_arg(param, obj, "str");
  Py_ssize_t n;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (!s) return false;
  *data = reinterpret_cast<const uint8_t*>(s);
  *len = static_cast<size_t>(n);
  return true;
}

}  // namespace tsl::py
