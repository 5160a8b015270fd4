// The method table: for every class, its methods in the order its
// namespace receives them, each cell naming the body that answers it.
#include "table.hpp"

#include "../elements/chars.hpp"
#include "../elements/forward.hpp"
#include "../elements/literals.hpp"
#include "../elements/positional.hpp"
#include "../elements/structure.hpp"
#include "generic.hpp"

namespace tsl {

PyObject* forward_set_body(ElementObject* self, PyObject* expr);  // operators.cpp

namespace {

template <class F>
constexpr PyCFunction as_cfunc(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

#define DOC_S(name) #name "($self, s)\n--\n\n"
#define DOC_SR(name) #name "($self, s, replacement)\n--\n\n"
#define DOC_L(name) #name "($self, inputs)\n--\n\n"

#define CELL_TEXT(C, M, BODY, DOC) \
  {#M, as_cfunc(&text_method<ClassId::C, MethodId::M, BODY>), kFast, DOC}
#define CELL_TRANSFORM(C, BODY, DOC) \
  {"transform_string", as_cfunc(&transform_method<ClassId::C, MethodId::transform_string, BODY>), kFast, DOC}
#define CELL_LIST(C, M, BODY, DOC) \
  {#M, as_cfunc(&list_method<ClassId::C, MethodId::M, BODY>), kFast, DOC}

// Generic cells.
#define G_PARSE(C, E) CELL_TEXT(C, parse_string, generic::parse_string<E>, DOC_S(parse_string))
#define G_SEARCH(C, E) CELL_TEXT(C, search_string, generic::search_string<E>, DOC_S(search_string))
#define G_TRANSFORM(C, E) CELL_TRANSFORM(C, generic::transform_string<E>, DOC_SR(transform_string))
#define G_BATCH(C, E) CELL_LIST(C, parse_batch, generic::parse_batch<E>, DOC_L(parse_batch))
#define G_COUNT(C, E) CELL_LIST(C, parse_batch_count, generic::parse_batch_count<E>, DOC_L(parse_batch_count))
#define G_COUNT_CHILD(C, E) \
  CELL_LIST(C, parse_batch_count, generic::parse_batch_count_child<E>, DOC_L(parse_batch_count))

// The common order: parse_string, matches, search_string_count,
// search_string, parse_batch_count, parse_batch, transform_string.
#define STANDARD_GENERIC(C, E) \
  G_PARSE(C, E), G_SEARCH(C, E), G_COUNT(C, E), G_BATCH(C, E), G_TRANSFORM(C, E)

constexpr PyMethodDef kEnd = {nullptr, nullptr, 0, nullptr};

PyMethodDef literal_methods[] = {
    G_PARSE(Literal, LiteralElement), G_BATCH(Literal, LiteralElement),
    G_SEARCH(Literal, LiteralElement), G_COUNT(Literal, LiteralElement),
    G_TRANSFORM(Literal, LiteralElement), kEnd};
PyMethodDef keyword_methods[] = {STANDARD_GENERIC(Keyword, KeywordElement), kEnd};
PyMethodDef word_methods[] = {
    G_PARSE(Word, WordElement), G_BATCH(Word, WordElement), G_COUNT(Word, WordElement),
    G_SEARCH(Word, WordElement), G_TRANSFORM(Word, WordElement), kEnd};
PyMethodDef regex_methods[] = {
    G_PARSE(Regex, RegexElement), G_SEARCH(Regex, RegexElement), G_BATCH(Regex, RegexElement),
    G_COUNT(Regex, RegexElement), G_TRANSFORM(Regex, RegexElement), kEnd};
PyMethodDef and_methods[] = {STANDARD_GENERIC(And, AndElement), kEnd};
PyMethodDef match_first_methods[] = {STANDARD_GENERIC(MatchFirst, MatchFirstElement), kEnd};
PyMethodDef zero_or_more_methods[] = {STANDARD_GENERIC(ZeroOrMore, ZeroOrMoreElement), kEnd};
PyMethodDef one_or_more_methods[] = {STANDARD_GENERIC(OneOrMore, OneOrMoreElement), kEnd};
PyMethodDef optional_methods[] = {STANDARD_GENERIC(Optional, OptionalElement), kEnd};
PyMethodDef group_methods[] = {
    G_PARSE(Group, GroupElement), G_SEARCH(Group, GroupElement),
    G_COUNT_CHILD(Group, GroupElement), G_BATCH(Group, GroupElement),
    G_TRANSFORM(Group, GroupElement), kEnd};
PyMethodDef suppress_methods[] = {
    G_PARSE(Suppress, SuppressElement), G_SEARCH(Suppress, SuppressElement),
    G_COUNT_CHILD(Suppress, SuppressElement), G_BATCH(Suppress, SuppressElement),
    G_TRANSFORM(Suppress, SuppressElement), kEnd};
PyMethodDef forward_methods[] = {
    {"set", as_cfunc(&object_method<ClassId::Forward, MethodId::set, forward_set_body>), kFast,
     "set($self, expr)\n--\n\nSet the inner parser expression; the same as <<=."},
    STANDARD_GENERIC(Forward, ForwardElement), kEnd};
PyMethodDef combine_methods[] = {STANDARD_GENERIC(Combine, CombineElement), kEnd};
PyMethodDef exactly_methods[] = {STANDARD_GENERIC(Exactly, ExactlyElement), kEnd};
PyMethodDef caseless_literal_methods[] = {STANDARD_GENERIC(CaselessLiteral, CaselessLiteralElement), kEnd};
PyMethodDef caseless_keyword_methods[] = {STANDARD_GENERIC(CaselessKeyword, CaselessKeywordElement), kEnd};
PyMethodDef char_methods[] = {STANDARD_GENERIC(Char, CharElement), kEnd};
PyMethodDef string_start_methods[] = {STANDARD_GENERIC(StringStart, StringStartElement), kEnd};
PyMethodDef string_end_methods[] = {STANDARD_GENERIC(StringEnd, StringEndElement), kEnd};
PyMethodDef line_start_methods[] = {STANDARD_GENERIC(LineStart, LineStartElement), kEnd};
PyMethodDef line_end_methods[] = {STANDARD_GENERIC(LineEnd, LineEndElement), kEnd};
PyMethodDef rest_of_line_methods[] = {STANDARD_GENERIC(RestOfLine, RestOfLineElement), kEnd};
PyMethodDef quoted_string_methods[] = {STANDARD_GENERIC(QuotedString, QuotedStringElement), kEnd};
PyMethodDef empty_methods[] = {STANDARD_GENERIC(Empty, EmptyElement), kEnd};
PyMethodDef no_match_methods[] = {STANDARD_GENERIC(NoMatch, NoMatchElement), kEnd};
PyMethodDef skip_to_methods[] = {STANDARD_GENERIC(SkipTo, SkipToElement), kEnd};

PyMethodDef* const kTables[kClassCount] = {
    literal_methods, keyword_methods, word_methods, regex_methods, and_methods,
    match_first_methods, zero_or_more_methods, one_or_more_methods, optional_methods,
    group_methods, suppress_methods, forward_methods, combine_methods, exactly_methods,
    caseless_literal_methods, caseless_keyword_methods, char_methods, string_start_methods,
    string_end_methods, line_start_methods, line_end_methods, rest_of_line_methods,
    quoted_string_methods, empty_methods, no_match_methods, skip_to_methods,
};

}  // namespace

PyMethodDef* method_table(ClassId c) { return kTables[static_cast<int>(c)]; }

}  // namespace tsl
