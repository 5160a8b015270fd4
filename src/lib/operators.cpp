// Conversion of Python objects into elements, and the operators +, | and
// <<= (with Forward.set).
#include <vector>

#include "../elements/forward.hpp"
#include "../elements/structure.hpp"
#include "constructors.hpp"

namespace tsl {

namespace {

// Test order of the conversion.
constexpr ClassId kConversionOrder[kClassCount] = {
    ClassId::Literal, ClassId::Word, ClassId::Regex, ClassId::And, ClassId::MatchFirst,
    ClassId::Group, ClassId::Suppress, ClassId::ZeroOrMore, ClassId::OneOrMore,
    ClassId::Optional, ClassId::Keyword, ClassId::Forward, ClassId::Combine, ClassId::Exactly,
    ClassId::CaselessLiteral, ClassId::CaselessKeyword, ClassId::Char, ClassId::StringStart,
    ClassId::StringEnd, ClassId::LineStart, ClassId::LineEnd, ClassId::RestOfLine,
    ClassId::QuotedString, ClassId::Empty, ClassId::NoMatch, ClassId::SkipTo,
};

const Element* element_ptr(PyObject* o) { return reinterpret_cast<ElementObject*>(o)->element; }

// Children contributed by an operand: its own children when it is of the
// flattening class, else the operand itself.
template <class Combined>
bool append_operand(PyObject* obj, ClassId flatten, std::vector<ElementRef>& children) {
  if (is_instance_of(obj, flatten)) {
    const auto& c = static_cast<const Combined*>(element_ptr(obj))->children;
    children.insert(children.end(), c.begin(), c.end());
    return true;
  }
  ElementRef e;
  if (!element_from_object(obj, &e)) return false;
  children.push_back(std::move(e));
  return true;
}

template <class Combined>
PyObject* combine(PyObject* left, PyObject* right, ClassId result, bool flatten_left,
                  const char* message) {
  try {
    std::vector<ElementRef> children;
    if (flatten_left) {
      const auto& c = static_cast<const Combined*>(element_ptr(left))->children;
      children.assign(c.begin(), c.end());
    } else {
      children.push_back(ElementRef::share(element_ptr(left)));
    }
    if (!append_operand<Combined>(right, result, children)) {
      PyErr_Clear();
      PyErr_SetString(PyExc_ValueError, message);
      return nullptr;
    }
    return new_element_object(result, new Combined(std::move(children)));
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

template <ClassId C>
PyObject* generic_add(PyObject* left, PyObject* right) {
  if (!is_instance_of(left, C)) Py_RETURN_NOTIMPLEMENTED;
  return combine<AndElement>(left, right, ClassId::And, false, "Unsupported operand type for +");
}

template <ClassId C>
PyObject* generic_or(PyObject* left, PyObject* right) {
  if (!is_instance_of(left, C)) Py_RETURN_NOTIMPLEMENTED;
  return combine<MatchFirstElement>(left, right, ClassId::MatchFirst, false,
                                    "Unsupported operand type for |");
}

PyObject* and_add(PyObject* left, PyObject* right) {
  if (!is_instance_of(left, ClassId::And)) Py_RETURN_NOTIMPLEMENTED;
  return combine<AndElement>(left, right, ClassId::And, true, "Unsupported operand type for +");
}

PyObject* match_first_or(PyObject* left, PyObject* right) {
  if (!is_instance_of(left, ClassId::MatchFirst)) Py_RETURN_NOTIMPLEMENTED;
  return combine<MatchFirstElement>(left, right, ClassId::MatchFirst, true,
                                    "Unsupported operand type for |");
}

template <int... I>
constexpr auto make_slots(std::integer_sequence<int, I...>) {
  struct Tables {
    binaryfunc add[kClassCount];
    binaryfunc orr[kClassCount];
  };
  return Tables{{generic_add<static_cast<ClassId>(I)>...}, {generic_or<static_cast<ClassId>(I)>...}};
}

const auto kSlots = make_slots(std::make_integer_sequence<int, kClassCount>());

bool set_forward(PyObject* fwd, PyObject* expr) {
  ElementRef target;
  if (!element_from_object(expr, &target)) return false;
  const auto& f = *static_cast<const ForwardElement*>(element_ptr(fwd));
  if (!f.try_set(target)) {
    // Parses on other threads hold the target: wait for them without
    // holding up the interpreter.
    Py_BEGIN_ALLOW_THREADS
    forward_set(f, std::move(target));
    Py_END_ALLOW_THREADS
  }
  return true;
}

}  // namespace

bool element_from_object(PyObject* obj, ElementRef* out) {
  for (ClassId id : kConversionOrder) {
    if (is_instance_of(obj, id)) {
      *out = ElementRef::share(element_ptr(obj));
      return true;
    }
  }
  PyErr_SetString(PyExc_ValueError, "Unsupported parser element type");
  return false;
}

binaryfunc add_slot(ClassId id) {
  if (id == ClassId::And) return and_add;
  return kSlots.add[static_cast<int>(id)];
}

binaryfunc or_slot(ClassId id) {
  if (id == ClassId::And) return nullptr;
  if (id == ClassId::MatchFirst) return match_first_or;
  return kSlots.orr[static_cast<int>(id)];
}

PyObject* forward_ilshift(PyObject* left, PyObject* right) {
  if (!is_instance_of(left, ClassId::Forward)) Py_RETURN_NOTIMPLEMENTED;
  if (!set_forward(left, right)) return nullptr;
  Py_INCREF(left);
  return left;
}

PyObject* forward_set_body(ElementObject* self, PyObject* expr) {
  if (!set_forward(reinterpret_cast<PyObject*>(self), expr)) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace tsl
