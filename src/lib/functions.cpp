// Module functions: one_of and the character-set functions.
#include <vector>

#include "../elements/literals.hpp"
#include "../elements/structure.hpp"
#include "constructors.hpp"

namespace tsl {

namespace {

PyObject* make_str(const char* s) { return PyUnicode_FromString(s); }

PyObject* fn_printables(PyObject*, PyObject*) {
  return make_str(
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}
PyObject* fn_alphas_lower(PyObject*, PyObject*) { return make_str("abcdefghijklmnopqrstuvwxyz"); }
PyObject* fn_alphas_upper(PyObject*, PyObject*) { return make_str("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); }
PyObject* fn_nums(PyObject*, PyObject*) { return make_str("0123456789"); }
PyObject* fn_alphas(PyObject*, PyObject*) {
  return make_str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}
PyObject* fn_hexnums(PyObject*, PyObject*) { return make_str("0123456789abcdefABCDEF"); }
PyObject* fn_alphanums(PyObject*, PyObject*) {
  return make_str("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

// The Unicode White_Space characters.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

PyObject* one_of_impl(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* const names[] = {"strs"};
  const py::ArgSpec spec{"one_of()", names, 1, 1};
  PyObject* a[1];
  if (!py::bind_fastcall(spec, args, nargs, kwnames, a)) return nullptr;
  const uint8_t* s;
  size_t len;
  if (!py::str_arg("strs", a[0], &s, &len)) return nullptr;
  std::vector<ElementRef> children;
  size_t i = 0;
  while (i < len) {
    size_t n;
    if (is_unicode_space(utf8_decode(s, len, i, &n))) {
      i += n;
      continue;
    }
    size_t start = i;
    while (i < len) {
      if (is_unicode_space(utf8_decode(s, len, i, &n))) break;
      i += n;
    }
    children.push_back(ElementRef::adopt(
        new LiteralElement(std::string_view(reinterpret_cast<const char*>(s) + start, i - start))));
  }
  if (children.empty()) {
    PyErr_SetString(PyExc_ValueError, "one_of requires at least one string");
    return nullptr;
  }
  return new_element_object(ClassId::MatchFirst, new MatchFirstElement(std::move(children)));
}

PyObject* fn_one_of(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return py::contain([&] { return one_of_impl(args, nargs, kwnames); });
}

template <class F>
PyCFunction cf(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kNoArgs = METH_NOARGS | METH_STATIC;

}  // namespace

PyMethodDef kModuleFunctions[] = {
    {"printables", cf(fn_printables), kNoArgs, "printables()\n--\n\n"},
    {"alphas_lower", cf(fn_alphas_lower), kNoArgs, "alphas_lower()\n--\n\n"},
    {"alphas_upper", cf(fn_alphas_upper), kNoArgs, "alphas_upper()\n--\n\n"},
    {"nums", cf(fn_nums), kNoArgs, "nums()\n--\n\n"},
    {"alphas", cf(fn_alphas), kNoArgs, "alphas()\n--\n\n"},
    {"one_of", cf(fn_one_of), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "one_of(strs)\n--\n\n"
     "Create a MatchFirst of literal alternatives from a whitespace-separated string.\n"
     "Example: one_of(\"+ - * /\")"},
    {"hexnums", cf(fn_hexnums), kNoArgs, "hexnums()\n--\n\n"},
    {"alphanums", cf(fn_alphanums), kNoArgs, "alphanums()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tsl
