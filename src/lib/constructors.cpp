// Constructors (tp_new) of the 25 instantiable classes.
#include <mutex>
#include <string>

#include "../elements/chars.hpp"
#include "../elements/forward.hpp"
#include "../elements/literals.hpp"
#include "../elements/positional.hpp"
#include "../elements/structure.hpp"
#include "constructors.hpp"

namespace tsl {

namespace {

// "Class.__new__()" for the binding messages, made once.
const char* new_name(ClassId id) {
  static std::string names[kClassCount];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kClassCount; ++i)
      names[i] = std::string(class_name(static_cast<ClassId>(i))) + ".__new__()";
  });
  return names[static_cast<int>(id)].c_str();
}

std::string_view view(const uint8_t* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// Binds the arguments of a constructor.
bool bind(ClassId id, const char* const* names, int count, int required, PyObject* args,
          PyObject* kwargs, PyObject** out) {
  py::ArgSpec spec{new_name(id), names, count, required};
  return py::bind_tuple(spec, args, kwargs, out);
}


// --- Classes built from one string `s`.

template <ClassId C>
PyObject* new_from_s(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"s"};
  PyObject* a[1];
  if (!bind(C, names, 1, 1, args, kwargs, a)) return nullptr;
  const uint8_t* s;
  size_t len;
  if (!py::str_arg("s", a[0], &s, &len)) return nullptr;
  return py::contain([&]() -> PyObject* {
    std::string_view sv = view(s, len);
    if constexpr (C == ClassId::Literal) {
      TextRef error_text = TextRef::copy_of(std::string("Expected '").append(sv).append("'"));
      PyObject* o = new_element_object(C, new LiteralElement(sv));
      if (!o) return nullptr;
      auto* eo = reinterpret_cast<ElementObject*>(o);
      eo->error_text = error_text.detach();
      eo->cached_str = PyUnicode_FromStringAndSize(sv.data(), static_cast<Py_ssize_t>(sv.size()));
      if (!eo->cached_str) {
        Py_DECREF(o);
        return nullptr;
      }
      return o;
    } else if constexpr (C == ClassId::Keyword) {
      PyObject* o = new_element_object(C, new KeywordElement(sv));
      if (!o) return nullptr;
      auto* eo = reinterpret_cast<ElementObject*>(o);
      eo->cached_str = PyUnicode_FromStringAndSize(sv.data(), static_cast<Py_ssize_t>(sv.size()));
      if (!eo->cached_str) {
        Py_DECREF(o);
        return nullptr;
      }
      return o;
    } else if constexpr (C == ClassId::CaselessLiteral) {
      return new_element_object(C, new CaselessLiteralElement(sv));
    } else if constexpr (C == ClassId::CaselessKeyword) {
      return new_element_object(C, new CaselessKeywordElement(sv));
    } else {
      static_assert(C == ClassId::Char);
      return new_element_object(C, new CharElement(sv));
    }
  });
}

PyObject* new_word(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"init_chars", "body_chars"};
  PyObject* a[2];
  if (!bind(ClassId::Word, names, 2, 1, args, kwargs, a)) return nullptr;
  const uint8_t *init, *body = nullptr;
  size_t ilen, blen = 0;
  if (!py::str_arg("init_chars", a[0], &init, &ilen)) return nullptr;
  bool has_body = a[1] && a[1] != Py_None;
  if (has_body && !py::str_arg("body_chars", a[1], &body, &blen)) return nullptr;
  return py::contain([&] {
    std::string_view b = view(body, blen);
    return new_element_object(ClassId::Word, new WordElement(view(init, ilen), has_body ? &b : nullptr));
  });
}

PyObject* new_regex(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"pattern"};
  PyObject* a[1];
  if (!bind(ClassId::Regex, names, 1, 1, args, kwargs, a)) return nullptr;
  const uint8_t* p;
  size_t len;
  if (!py::str_arg("pattern", a[0], &p, &len)) return nullptr;
  return py::contain([&]() -> PyObject* {
    std::string error;
    RegexElement* e = RegexElement::build(view(p, len), &error);
    if (!e) {
      py::PyRef msg = py::PyRef::steal(
          PyUnicode_DecodeUTF8(error.data(), static_cast<Py_ssize_t>(error.size()), "replace"));
      if (msg) PyErr_SetObject(PyExc_ValueError, msg.get());
      return nullptr;
    }
    return new_element_object(ClassId::Regex, e);
  });
}

// A bool argument: a Python bool, or a NumPy bool scalar taken by truth.
bool bool_arg(const char* param, PyObject* obj, bool* out) {
  if (PyBool_Check(obj)) {
    *out = obj == Py_True;
    return true;
  }
  PyTypeObject* t = Py_TYPE(obj);
  std::string_view tname = t->tp_name;
  if (tname == "numpy.bool_" || tname == "numpy.bool") {
    if (!t->tp_as_number || !t->tp_as_number->nb_bool) {
      PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion",
                   t->tp_name);
      return false;
    }
    int v = t->tp_as_number->nb_bool(obj);
    if (v < 0) return false;
    *out = v != 0;
    return true;
  }
  return py::type_error_arg(param, obj, "bool");
}

PyObject* new_quoted_string(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"quote_char", "esc_char", "multiline", "unquote"};
  PyObject* a[4];
  if (!bind(ClassId::QuotedString, names, 4, 0, args, kwargs, a)) return nullptr;
  const uint8_t* q = reinterpret_cast<const uint8_t*>("\"");
  size_t qlen = 1;
  const uint8_t* e = nullptr;
  size_t elen = 0;
  bool multiline = false, unquote = true;
  if (a[0] && !py::str_arg("quote_char", a[0], &q, &qlen)) return nullptr;
  bool has_esc = a[1] && a[1] != Py_None;
  if (has_esc && !py::str_arg("esc_char", a[1], &e, &elen)) return nullptr;
  if (a[2] && !bool_arg("multiline", a[2], &multiline)) return nullptr;
  if (a[3] && !bool_arg("unquote", a[3], &unquote)) return nullptr;
  return py::contain([&] {
    std::string_view esc = view(e, elen);
    return new_element_object(
        ClassId::QuotedString,
        new QuotedStringElement(view(q, qlen), has_esc ? &esc : nullptr, multiline, unquote));
  });
}

// --- Classes without arguments.

template <ClassId C, class E>
PyObject* new_plain(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  PyObject* a[1];
  if (!bind(C, nullptr, 0, 0, args, kwargs, a)) return nullptr;
  return py::contain([] { return new_element_object(C, new E()); });
}

// --- One-child wrappers.

template <ClassId C, class E>
PyObject* new_wrapper(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"expr"};
  PyObject* a[1];
  if (!bind(C, names, 1, 1, args, kwargs, a)) return nullptr;
  return py::contain([&]() -> PyObject* {
    ElementRef child;
    if (!element_from_object(a[0], &child)) return nullptr;
    return new_element_object(C, new E(std::move(child)));
  });
}

PyObject* new_exactly(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"expr", "count"};
  PyObject* a[2];
  if (!bind(ClassId::Exactly, names, 2, 2, args, kwargs, a)) return nullptr;
  unsigned long long count;
  if (PyLong_Check(a[1])) {
    count = PyLong_AsUnsignedLongLong(a[1]);
  } else {
    py::PyRef idx = py::PyRef::steal(PyNumber_Index(a[1]));
    if (!idx) {
      py::prefix_type_error("count");
      return nullptr;
    }
    count = PyLong_AsUnsignedLongLong(idx.get());
  }
  if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  return py::contain([&]() -> PyObject* {
    ElementRef child;
    if (!element_from_object(a[0], &child)) return nullptr;
    return new_element_object(ClassId::Exactly, new ExactlyElement(std::move(child), count));
  });
}

PyObject* new_match_first(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"exprs"};
  PyObject* a[1];
  if (!bind(ClassId::MatchFirst, names, 1, 1, args, kwargs, a)) return nullptr;
  if (!PyList_Check(a[0])) {
    py::type_error_arg("exprs", a[0], "list");
    return nullptr;
  }
  return py::contain([&]() -> PyObject* {
    Py_ssize_t n = PyList_GET_SIZE(a[0]);
    std::vector<ElementRef> children;
    children.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      py::PyRef item = py::PyRef::steal(PyList_GetItemRef(a[0], i));
      if (!item) return nullptr;
      ElementRef child;
      if (!element_from_object(item.get(), &child)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "Unsupported expression type at index %zd", i);
        return nullptr;
      }
      children.push_back(std::move(child));
    }
    return new_element_object(ClassId::MatchFirst, new MatchFirstElement(std::move(children)));
  });
}

PyObject* new_forward(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  PyObject* a[1];
  if (!bind(ClassId::Forward, nullptr, 0, 0, args, kwargs, a)) return nullptr;
  return py::contain([] { return new_element_object(ClassId::Forward, new ForwardElement()); });
}

}  // namespace

// Every constructor runs inside this: nothing thrown (an allocation
// failure while binding or building) escapes into the interpreter.
template <newfunc F>
PyObject* safe_new(PyTypeObject* t, PyObject* args, PyObject* kwargs) {
  return py::contain([&] { return F(t, args, kwargs); });
}

newfunc constructor_of(ClassId id) {
  switch (id) {
    case ClassId::Literal: return safe_new<new_from_s<ClassId::Literal>>;
    case ClassId::Keyword: return safe_new<new_from_s<ClassId::Keyword>>;
    case ClassId::CaselessLiteral: return safe_new<new_from_s<ClassId::CaselessLiteral>>;
    case ClassId::CaselessKeyword: return safe_new<new_from_s<ClassId::CaselessKeyword>>;
    case ClassId::Char: return safe_new<new_from_s<ClassId::Char>>;
    case ClassId::Word: return safe_new<new_word>;
    case ClassId::Regex: return safe_new<new_regex>;
    case ClassId::QuotedString: return safe_new<new_quoted_string>;
    case ClassId::And: return nullptr;
    case ClassId::MatchFirst: return safe_new<new_match_first>;
    case ClassId::ZeroOrMore: return safe_new<new_wrapper<ClassId::ZeroOrMore, ZeroOrMoreElement>>;
    case ClassId::OneOrMore: return safe_new<new_wrapper<ClassId::OneOrMore, OneOrMoreElement>>;
    case ClassId::Optional: return safe_new<new_wrapper<ClassId::Optional, OptionalElement>>;
    case ClassId::Group: return safe_new<new_wrapper<ClassId::Group, GroupElement>>;
    case ClassId::Suppress: return safe_new<new_wrapper<ClassId::Suppress, SuppressElement>>;
    case ClassId::Combine: return safe_new<new_wrapper<ClassId::Combine, CombineElement>>;
    case ClassId::SkipTo: return safe_new<new_wrapper<ClassId::SkipTo, SkipToElement>>;
    case ClassId::Exactly: return safe_new<new_exactly>;
    case ClassId::Forward: return safe_new<new_forward>;
    case ClassId::StringStart: return safe_new<new_plain<ClassId::StringStart, StringStartElement>>;
    case ClassId::StringEnd: return safe_new<new_plain<ClassId::StringEnd, StringEndElement>>;
    case ClassId::LineStart: return safe_new<new_plain<ClassId::LineStart, LineStartElement>>;
    case ClassId::LineEnd: return safe_new<new_plain<ClassId::LineEnd, LineEndElement>>;
    case ClassId::RestOfLine: return safe_new<new_plain<ClassId::RestOfLine, RestOfLineElement>>;
    case ClassId::Empty: return safe_new<new_plain<ClassId::Empty, EmptyElement>>;
    case ClassId::NoMatch: return safe_new<new_plain<ClassId::NoMatch, NoMatchElement>>;
  }
  return nullptr;
}

}  // namespace tsl
