// The method table: for every class, its methods in the order its
// namespace receives them, each cell naming the body that answers it.
#include "table.hpp"

#include "../elements/chars.hpp"
#include "../elements/forward.hpp"
#include "../elements/literals.hpp"
#include "../elements/positional.hpp"
#include "../elements/structure.hpp"
#include "../fastpaths/word.hpp"
#include "generic.hpp"
#include "inline.hpp"
#include "../fastpaths/and_.hpp"
#include "../fastpaths/literal.hpp"
#include "../fastpaths/regex.hpp"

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

constexpr PyMethodDef kEnd = {nullptr, nullptr, 0, nullptr};

#define MATCHES(C, BODY) CELL_TEXT(C, matches, BODY, DOC_S(matches))
#define SCOUNT(C, BODY) CELL_TEXT(C, search_string_count, BODY, DOC_S(search_string_count))
#define PARSE(C, BODY) CELL_TEXT(C, parse_string, BODY, DOC_S(parse_string))
#define BATCH(C, BODY) CELL_LIST(C, parse_batch, BODY, DOC_L(parse_batch))
#define BCOUNT(C, BODY) CELL_LIST(C, parse_batch_count, BODY, DOC_L(parse_batch_count))

// The common order: parse_string, matches, search_string_count,
// search_string, parse_batch_count, parse_batch, transform_string.
#define ROW(C, E, P, M, SC, PBC, PB) \
  P, MATCHES(C, M), SCOUNT(C, SC), G_SEARCH(C, E), PBC, PB, G_TRANSFORM(C, E)

#define FULL(E) inl::matches_full<E>
#define PREFIX(E) inl::matches_prefix<E>
#define SCAN(E) inl::count_scan<E>

PyMethodDef literal_methods[] = {
    CELL_TEXT(Literal, parse_string, fast::literal_parse_string,
              DOC_S(parse_string) "Fast inline parse: returns a list holding the cached Python string, "
                                  "allocating no owned text."),
    CELL_TEXT(Literal, matches, fast::literal_matches,
              DOC_S(matches) "Zero-allocation match check \u2014 skips leading whitespace, requires full match"),
    CELL_LIST(Literal, parse_batch, fast::literal_parse_batch,
              DOC_L(parse_batch) "Batch parse made directly on the C API: uniform-list detection, reference "
                                 "counts raised in bulk, fallback on the last item's identity."),
    CELL_TEXT(Literal, search_string, fast::literal_search_string,
              DOC_S(search_string) "Count the occurrences, then build the list with PySequence_Repeat."),
    CELL_TEXT(Literal, search_string_count, fast::literal_search_string_count,
              DOC_S(search_string_count) "Count the occurrences with a SIMD substring search."),
    CELL_LIST(Literal, parse_batch_count, fast::literal_parse_batch_count,
              DOC_L(parse_batch_count) "Count made directly on the C API: uniform-list detection, fallback on "
                                       "the last item's identity."),
    CELL_TRANSFORM(Literal, fast::literal_transform_string,
     DOC_SR(transform_string) "Replace every non-overlapping match with the replacement string.\n"
                              "A SIMD-accelerated substring finder searches for the literal."),
    kEnd};
PyMethodDef keyword_methods[] = {
    CELL_TEXT(Keyword, parse_string, fast::keyword_parse_string,
              DOC_S(parse_string) "Fast keyword parse via try_match_at: returns the cached Python string, "
                                  "allocates nothing."),
    MATCHES(Keyword, fast::keyword_matches),
    SCOUNT(Keyword, fast::keyword_search_string_count),
    CELL_TEXT(Keyword, search_string, fast::keyword_search_string,
              DOC_S(search_string) "Count the matches, then repeat one row with PySequence_Repeat "
                                   "(the same pattern as Literal)."),
    BCOUNT(Keyword, fast::keyword_parse_batch_count),
    CELL_LIST(Keyword, parse_batch, fast::keyword_parse_batch,
              DOC_L(parse_batch) "Specialized batch parse with the cached Python string and a cache of "
                                 "the last item's identity."),
    G_TRANSFORM(Keyword, KeywordElement),
    kEnd};
PyMethodDef word_methods[] = {
    CELL_TEXT(Word, parse_string, fast::word_parse_string,
              DOC_S(parse_string) "Fast-path word parse: builds the result list directly, "
                                  "without an intermediate owned text."),
    CELL_LIST(Word, parse_batch, fast::word_parse_batch,
              DOC_L(parse_batch) "Cyclic detection + hash-based cache fallback + bulk refcount "
                                 "increments"),
    CELL_LIST(Word, parse_batch_count, fast::word_parse_batch_count,
              DOC_L(parse_batch_count) "Count word matches in batch \u2014 uniform + cycle + hash cache"),
    CELL_TEXT(Word, search_string_count, fast::word_search_string_count,
              DOC_S(search_string_count) "Count word matches in large text \u2014 cycle detection + "
                                         "branchless scan"),
    CELL_TEXT(Word, matches, fast::word_matches,
              DOC_S(matches) "Zero-allocation match check via try_match_at"),
    CELL_TEXT(Word, search_string, fast::word_search_string,
              DOC_S(search_string) "Optimized Word search_string \u2014 O(1) byte-table scanning, "
                                   "dedup, list-of-lists output"),
    {"_search_string_flat",
     as_cfunc(&text_method<ClassId::Word, MethodId::search_string_flat,
                           fast::word_search_string_flat>),
     kFast, DOC_S(_search_string_flat) "UNUSED: Original optimized search_string (returns flat list)."},
    CELL_TRANSFORM(Word, fast::word_transform_string,
                   DOC_SR(transform_string) "Specialized transform: uses 256-byte lookup tables for "
                                            "direct byte scanning."),
    kEnd};
PyMethodDef regex_methods[] = {
    CELL_TEXT(Regex, parse_string, fast::regex_parse_string,
              DOC_S(parse_string) "Fast regex parse: builds the result list directly, without an "
                                  "intermediate owned text."),
    CELL_TEXT(Regex, matches, fast::regex_matches,
              DOC_S(matches) "Zero-allocation match check \u2014 skips leading whitespace, requires full match"),
    CELL_TEXT(Regex, search_string_count, fast::regex_search_string_count,
              DOC_S(search_string_count) "Count the matches with the pattern's SIMD-accelerated match "
                                         "iteration."),
    CELL_TEXT(Regex, search_string, fast::regex_search_string,
              DOC_S(search_string) "Optimised search over the pattern's SIMD-accelerated match iteration."),
    CELL_LIST(Regex, parse_batch, fast::regex_parse_batch,
              DOC_L(parse_batch) "Cyclic detection + hash-based cache fallback + bulk refcount increments"),
    CELL_LIST(Regex, parse_batch_count, fast::regex_parse_batch_count,
              DOC_L(parse_batch_count) "Count regex matches in batch \u2014 uniform + cycle + hash cache"),
    {"transform_string", as_cfunc(&transform_method<ClassId::Regex, MethodId::transform_string,
                                                    fast::regex_transform_string>),
     kFast,
     DOC_SR(transform_string) "Specialised transform over the matches the pattern finds; the "
                              "replacement is inserted as it stands."},
    kEnd};
PyMethodDef and_methods[] = {
    CELL_TEXT(And, parse_string, fast::and_parse_string,
              DOC_S(parse_string) "Parse using parse_impl for correct multi-token handling.\n"
                                  "Uses try_match_at fast path for Normal elements, parse_impl for "
                                  "Complex/Suppress/Group."),
    CELL_TEXT(And, matches, fast::and_matches,
              DOC_S(matches) "Zero-allocation match check via try_match_at; builds no result objects."),
    SCOUNT(And, fast::and_search_string_count),
    CELL_TEXT(And, search_string, fast::and_search_string,
              DOC_S(search_string) "Search string \u2014 uses parse_impl for correct multi-token results, "
                                   "returns list-of-lists"),
    CELL_LIST(And, parse_batch_count, fast::and_parse_batch_count,
              DOC_L(parse_batch_count) "Cyclic detection + hash-based pointer cache count"),
    CELL_LIST(And, parse_batch, fast::and_parse_batch,
              DOC_L(parse_batch) "Cyclic detection + hash-based cache fallback + indexed tokens"),
    G_TRANSFORM(And, AndElement),
    kEnd};
PyMethodDef match_first_methods[] = {
    ROW(MatchFirst, MatchFirstElement, PARSE(MatchFirst, inl::match_first_parse_string),
        FULL(MatchFirstElement), SCAN(MatchFirstElement), G_COUNT(MatchFirst, MatchFirstElement),
        G_BATCH(MatchFirst, MatchFirstElement)),
    kEnd};
PyMethodDef zero_or_more_methods[] = {
    ROW(ZeroOrMore, ZeroOrMoreElement, G_PARSE(ZeroOrMore, ZeroOrMoreElement),
        inl::matches_constant<true>, SCAN(ZeroOrMoreElement), G_COUNT(ZeroOrMore, ZeroOrMoreElement),
        G_BATCH(ZeroOrMore, ZeroOrMoreElement)),
    kEnd};
PyMethodDef one_or_more_methods[] = {
    ROW(OneOrMore, OneOrMoreElement, G_PARSE(OneOrMore, OneOrMoreElement),
        PREFIX(OneOrMoreElement), SCAN(OneOrMoreElement), G_COUNT(OneOrMore, OneOrMoreElement),
        G_BATCH(OneOrMore, OneOrMoreElement)),
    kEnd};
PyMethodDef optional_methods[] = {
    ROW(Optional, OptionalElement, PARSE(Optional, inl::optional_parse_string),
        FULL(OptionalElement), SCAN(OptionalElement), BCOUNT(Optional, inl::batch_constant<true>),
        G_BATCH(Optional, OptionalElement)),
    kEnd};
PyMethodDef group_methods[] = {
    ROW(Group, GroupElement, G_PARSE(Group, GroupElement), FULL(GroupElement), SCAN(GroupElement),
        G_COUNT_CHILD(Group, GroupElement), G_BATCH(Group, GroupElement)),
    kEnd};
PyMethodDef suppress_methods[] = {
    ROW(Suppress, SuppressElement, PARSE(Suppress, inl::suppress_parse_string),
        FULL(SuppressElement), SCAN(SuppressElement), G_COUNT_CHILD(Suppress, SuppressElement),
        BATCH(Suppress, inl::suppress_parse_batch)),
    kEnd};
PyMethodDef forward_methods[] = {
    {"set", as_cfunc(&object_method<ClassId::Forward, MethodId::set, forward_set_body>), kFast,
     "set($self, expr)\n--\n\nSet the inner parser expression; the same as <<=."},
    ROW(Forward, ForwardElement, G_PARSE(Forward, ForwardElement), FULL(ForwardElement),
        SCAN(ForwardElement), G_COUNT(Forward, ForwardElement), G_BATCH(Forward, ForwardElement)),
    kEnd};
PyMethodDef combine_methods[] = {
    ROW(Combine, CombineElement, G_PARSE(Combine, CombineElement), PREFIX(CombineElement),
        SCAN(CombineElement), G_COUNT(Combine, CombineElement), G_BATCH(Combine, CombineElement)),
    kEnd};
PyMethodDef exactly_methods[] = {
    ROW(Exactly, ExactlyElement, G_PARSE(Exactly, ExactlyElement), FULL(ExactlyElement),
        SCAN(ExactlyElement), G_COUNT(Exactly, ExactlyElement), G_BATCH(Exactly, ExactlyElement)),
    kEnd};
PyMethodDef caseless_literal_methods[] = {
    ROW(CaselessLiteral, CaselessLiteralElement, G_PARSE(CaselessLiteral, CaselessLiteralElement),
        PREFIX(CaselessLiteralElement), fast::caseless_literal_search_string_count,
        G_COUNT(CaselessLiteral, CaselessLiteralElement), G_BATCH(CaselessLiteral, CaselessLiteralElement)),
    kEnd};
PyMethodDef caseless_keyword_methods[] = {
    ROW(CaselessKeyword, CaselessKeywordElement, G_PARSE(CaselessKeyword, CaselessKeywordElement),
        PREFIX(CaselessKeywordElement), fast::caseless_keyword_search_string_count,
        G_COUNT(CaselessKeyword, CaselessKeywordElement), G_BATCH(CaselessKeyword, CaselessKeywordElement)),
    kEnd};
PyMethodDef char_methods[] = {
    ROW(Char, CharElement, G_PARSE(Char, CharElement), fast::char_matches,
        fast::char_search_string_count, BCOUNT(Char, inl::batch_char), G_BATCH(Char, CharElement)),
    kEnd};
PyMethodDef string_start_methods[] = {
    ROW(StringStart, StringStartElement, G_PARSE(StringStart, StringStartElement),
        inl::matches_constant<true>, inl::count_string_start, BCOUNT(StringStart, inl::batch_constant<true>),
        G_BATCH(StringStart, StringStartElement)),
    kEnd};
PyMethodDef string_end_methods[] = {
    ROW(StringEnd, StringEndElement, G_PARSE(StringEnd, StringEndElement), inl::matches_string_end,
        inl::count_zero, BCOUNT(StringEnd, inl::batch_string_end), G_BATCH(StringEnd, StringEndElement)),
    kEnd};
PyMethodDef line_start_methods[] = {
    ROW(LineStart, LineStartElement, G_PARSE(LineStart, LineStartElement), inl::matches_constant<true>,
        inl::count_line_start, BCOUNT(LineStart, inl::batch_constant<true>),
        G_BATCH(LineStart, LineStartElement)),
    kEnd};
PyMethodDef line_end_methods[] = {
    ROW(LineEnd, LineEndElement, G_PARSE(LineEnd, LineEndElement), inl::matches_line_end,
        inl::count_line_end, BCOUNT(LineEnd, inl::batch_line_end), G_BATCH(LineEnd, LineEndElement)),
    kEnd};
PyMethodDef rest_of_line_methods[] = {
    ROW(RestOfLine, RestOfLineElement, G_PARSE(RestOfLine, RestOfLineElement),
        inl::matches_constant<true>, SCAN(RestOfLineElement), G_COUNT(RestOfLine, RestOfLineElement),
        G_BATCH(RestOfLine, RestOfLineElement)),
    kEnd};
PyMethodDef quoted_string_methods[] = {
    ROW(QuotedString, QuotedStringElement, G_PARSE(QuotedString, QuotedStringElement),
        FULL(QuotedStringElement), SCAN(QuotedStringElement), G_COUNT(QuotedString, QuotedStringElement),
        G_BATCH(QuotedString, QuotedStringElement)),
    kEnd};
PyMethodDef empty_methods[] = {
    ROW(Empty, EmptyElement, G_PARSE(Empty, EmptyElement), inl::matches_constant<true>,
        inl::count_empty, BCOUNT(Empty, inl::batch_constant<true>), G_BATCH(Empty, EmptyElement)),
    kEnd};
PyMethodDef no_match_methods[] = {
    ROW(NoMatch, NoMatchElement, G_PARSE(NoMatch, NoMatchElement), inl::matches_constant<false>,
        inl::count_zero, BCOUNT(NoMatch, inl::batch_constant<false>), G_BATCH(NoMatch, NoMatchElement)),
    kEnd};
PyMethodDef skip_to_methods[] = {
    ROW(SkipTo, SkipToElement, G_PARSE(SkipTo, SkipToElement), PREFIX(SkipToElement),
        SCAN(SkipToElement), G_COUNT(SkipTo, SkipToElement), G_BATCH(SkipTo, SkipToElement)),
    kEnd};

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
