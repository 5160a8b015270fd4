// Specialised method bodies of Word (all seven methods and
// _search_string_flat) and of Char (matches, search_string_count).
#pragma once

#include "../methods/frame.hpp"

namespace tsl::fast {

PyObject* word_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* word_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* word_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* word_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                   PyObject* s_obj);
PyObject* word_search_string_flat(ElementObject* self, const uint8_t* s, size_t len,
                                  PyObject* s_obj);
PyObject* word_transform_string(ElementObject* self, PyObject* s_obj, const uint8_t* s, size_t len,
                                PyObject* r_obj, const uint8_t* r, size_t rlen);
PyObject* word_parse_batch(ElementObject* self, PyObject* inputs);
PyObject* word_parse_batch_count(ElementObject* self, PyObject* inputs);

PyObject* char_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* char_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                   PyObject* s_obj);

}  // namespace tsl::fast
