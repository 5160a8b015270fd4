#include "frame.hpp"

#include <mutex>

namespace tsl {

const char* method_name(MethodId m) {
  switch (m) {
    case MethodId::parse_string: return "parse_string";
    case MethodId::matches: return "matches";
    case MethodId::search_string: return "search_string";
    case MethodId::search_string_count: return "search_string_count";
    case MethodId::transform_string: return "transform_string";
    case MethodId::parse_batch: return "parse_batch";
    case MethodId::parse_batch_count: return "parse_batch_count";
    case MethodId::search_string_flat: return "_search_string_flat";
    case MethodId::set: return "set";
  }
  return "";
}

namespace frame {

const char* callable_name(ClassId c, MethodId m) {
  // Built on first use; the strings live for the process.
  static std::string names[kClassCount][9];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kClassCount; ++i)
      for (int j = 0; j < 9; ++j)
        names[i][j] = std::string(class_name(static_cast<ClassId>(i))) + "." +
                      method_name(static_cast<MethodId>(j)) + "()";
  });
  return names[static_cast<int>(c)][static_cast<int>(m)].c_str();
}

bool check_receiver(PyObject* self, ClassId c) {
  PyTypeObject* t = class_object(c);
  if (!t) return false;
  if (Py_TYPE(self) == t || PyType_IsSubtype(Py_TYPE(self), t)) return true;
  std::string a = py::qualname(Py_TYPE(self)), b = py::qualname(t);
  PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", a.c_str(), b.c_str());
  return false;
}

}  // namespace frame
}  // namespace tsl
