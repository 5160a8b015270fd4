// Specialised method bodies of Literal, Keyword, CaselessLiteral and
// CaselessKeyword. They read the element's fields and run the fixed-text
// tests themselves, put the object's one cached str into every result, and
// share result rows by outcome: one search row per call, one match row and
// one failure row per batch call.
#pragma once

#include "../elements/literals.hpp"
#include "../methods/frame.hpp"

namespace tsl::fast {

// Number of non-overlapping occurrences of `match_text` in the text; an
// empty match_text occurs at every offset below len.
size_t literal_count(const LiteralElement& e, const uint8_t* s, size_t len);

// --- Literal
PyObject* literal_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* literal_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* literal_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* literal_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* literal_parse_batch(ElementObject* self, PyObject* inputs);
PyObject* literal_parse_batch_count(ElementObject* self, PyObject* inputs);
// Builds an ASCII result in place from the str objects when it can.
PyObject* literal_transform_string(ElementObject* self, PyObject* s_obj, const uint8_t* s,
                                   size_t len, PyObject* r_obj, const uint8_t* r, size_t rlen);

// --- Keyword
PyObject* keyword_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* keyword_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* keyword_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* keyword_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*);
PyObject* keyword_parse_batch(ElementObject* self, PyObject* inputs);
PyObject* keyword_parse_batch_count(ElementObject* self, PyObject* inputs);

// --- Caseless
PyObject* caseless_literal_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                               PyObject*);
PyObject* caseless_keyword_search_string_count(ElementObject* self, const uint8_t* s, size_t len,
                                               PyObject*);

}  // namespace tsl::fast
