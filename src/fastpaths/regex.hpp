// Specialised method bodies of Regex: the scanning methods run the
// pattern's own match iteration over the whole text; the batch methods use
// the anchored pattern on each input.
#pragma once

#include "../methods/frame.hpp"

namespace tsl::fast {

PyObject* regex_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* regex_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* regex_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject* s_obj);
PyObject* regex_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                    PyObject* s_obj);
PyObject* regex_transform_string(ElementObject* self, PyObject* s_obj, const uint8_t* s, size_t len,
                                 PyObject* r_obj, const uint8_t* r, size_t rlen);
PyObject* regex_parse_batch(ElementObject* self, PyObject* inputs);
PyObject* regex_parse_batch_count(ElementObject* self, PyObject* inputs);

}  // namespace tsl::fast
