#pragma once

#include "classes.hpp"

namespace tsl {

// tp_new of each class but And; nullptr for And.
newfunc constructor_of(ClassId id);

// Registered module functions (records in registration order).
extern PyMethodDef kModuleFunctions[];

// Operators (operators.cpp).
binaryfunc add_slot(ClassId id);
binaryfunc or_slot(ClassId id);  // nullptr for And
PyObject* forward_ilshift(PyObject* left, PyObject* right);

// A shared element of any class's object, or an error (ValueError
// "Unsupported parser element type" set) when the object is none of them.
bool element_from_object(PyObject* obj, ElementRef* out);

}  // namespace tsl
