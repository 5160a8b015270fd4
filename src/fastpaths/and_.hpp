// Specialised method bodies of And. Each walks the AndElement's children
// itself, calling the leaf children's own match tests directly (no virtual
// call) and the others through the element interface.
#pragma once

#include "../elements/structure.hpp"
#include "../methods/frame.hpp"

namespace tsl::fast {

PyObject* and_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* and_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* and_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* and_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
// A flat list of the span tokens of every matching input (equal texts one
// str), or n references to one row when all inputs are one object.
PyObject* and_parse_batch(ElementObject* self, PyObject* inputs);
PyObject* and_parse_batch_count(ElementObject* self, PyObject* inputs);

}  // namespace tsl::fast
