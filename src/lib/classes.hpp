// The 26 element classes: instance layout and class objects.
#pragma once

#include "../elements/core.hpp"
#include "py.hpp"

namespace tsl {

// Registration order (the order of __all__).
enum class ClassId : uint8_t {
  Literal, Keyword, Word, Regex, And, MatchFirst, ZeroOrMore, OneOrMore,
  Optional, Group, Suppress, Forward, Combine, Exactly, CaselessLiteral,
  CaselessKeyword, Char, StringStart, StringEnd, LineStart, LineEnd,
  RestOfLine, QuotedString, Empty, NoMatch, SkipTo,
};
constexpr int kClassCount = 26;

// Instance layout of every element class.
struct ElementObject {
  PyObject_HEAD
  const Element* element;    // one owned reference
  PyObject* cached_str;      // Literal and Keyword: the constructor's s
  const SharedText* error_text;  // Literal: "Expected '{}'"
};

const char* class_name(ClassId id);

// The class object, created on first request; nullptr with an error set
// when it cannot be made.
PyTypeObject* class_object(ClassId id);

inline bool is_instance_of(PyObject* o, ClassId id) {
  PyTypeObject* t = class_object(id);
  if (!t) { PyErr_Clear(); return false; }
  return Py_TYPE(o) == t || PyType_IsSubtype(Py_TYPE(o), t);
}

// A new instance of class `id` holding `element` (its reference is taken
// over, and released on failure).
PyObject* new_element_object(ClassId id, const Element* element);

// The class an element type belongs to.
ClassId class_of(ElementType t);

}  // namespace tsl
