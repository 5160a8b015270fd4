// Generic method bodies: each is one driver call with the receiver's
// element, bound at compile time to the class's element type.
#pragma once

#include "drivers.hpp"
#include "frame.hpp"

namespace tsl::generic {

template <class E>
PyObject* parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return parse_string_driver(element_of<E>(self), s, len);
}

template <class E>
PyObject* search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return search_string_driver(element_of<E>(self), s, len);
}

template <class E>
PyObject* transform_string(ElementObject* self, PyObject*, const uint8_t* s, size_t len, PyObject*,
                           const uint8_t* r, size_t rlen) {
  return transform_string_driver(element_of<E>(self), s, len, r, rlen);
}

template <class E>
PyObject* parse_batch(ElementObject* self, PyObject* inputs) {
  return parse_batch_driver(element_of<E>(self), inputs);
}

template <class E>
PyObject* parse_batch_count(ElementObject* self, PyObject* inputs) {
  return parse_batch_count_driver(element_of<E>(self), inputs);
}

// Group and Suppress: the count of the wrapped child.
template <class E>
PyObject* parse_batch_count_child(ElementObject* self, PyObject* inputs) {
  return parse_batch_count_dyn(*element_of<E>(self).inner, inputs);
}

}  // namespace tsl::generic
