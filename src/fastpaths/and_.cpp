#include "and_.hpp"

#include <string>
#include <vector>

#include "../elements/chars.hpp"
#include "../elements/literals.hpp"
#include "../methods/drivers.hpp"
#include "../methods/inline.hpp"
#include "../methods/identity_cache.hpp"
#include "scan/substring.hpp"

namespace tsl::fast {

namespace {

using Children = std::vector<ElementRef>;

// Short fixed texts are compared in place rather than through memcmp.
[[gnu::always_inline]] inline bool bytes_equal(const uint8_t* a, const char* b, size_t n) {
  if (n <= 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != static_cast<uint8_t>(b[i])) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

// The Literal and Keyword tests (as their elements run them).
[[gnu::always_inline]] inline MatchResult literal_test(const LiteralElement& l, const uint8_t* t,
                                                      size_t len, size_t pos) {
  size_t m = l.match_text.size();
  if (m == 0) return {true, pos};
  if (pos + m > len || t[pos] != l.first_byte || !bytes_equal(t + pos + 1, l.match_text.data() + 1, m - 1))
    return {false, pos};
  return {true, pos + m};
}

[[gnu::always_inline]] inline MatchResult keyword_test(const KeywordElement& k, const uint8_t* t,
                                                      size_t len, size_t pos) {
  size_t m = k.match_len;
  if (m == 0) return {pos == len || !kIdentifierBytes[t[pos]], pos};
  if (pos + m > len || t[pos] != k.first_byte || !bytes_equal(t + pos + 1, k.match_text.data() + 1, m - 1))
    return {false, pos};
  if (pos + m < len && kIdentifierBytes[t[pos + m]]) return {false, pos};
  return {true, pos + m};
}

// A child's match test at pos. The leaf types are final, so their tests are
// called (and mostly inlined) without a virtual call; a leaf never recurses,
// so it needs no stack check either.
[[gnu::always_inline]] inline MatchResult try_child(const Element& c, const uint8_t* t, size_t len,
                                                   size_t pos) {
  switch (c.type()) {
    case ElementType::Literal:
      return literal_test(static_cast<const LiteralElement&>(c), t, len, pos);
    case ElementType::Keyword:
      return keyword_test(static_cast<const KeywordElement&>(c), t, len, pos);
    case ElementType::CaselessLiteral:
      return static_cast<const CaselessLiteralElement&>(c).try_match_at(t, len, pos);
    case ElementType::CaselessKeyword:
      return static_cast<const CaselessKeywordElement&>(c).try_match_at(t, len, pos);
    case ElementType::Char:
      return static_cast<const CharElement&>(c).try_match_at(t, len, pos);
    case ElementType::Word:
      return static_cast<const WordElement&>(c).try_match_at(t, len, pos);
    case ElementType::Regex:
      return static_cast<const RegexElement&>(c).try_match_at(t, len, pos);
    case ElementType::QuotedString:
      return static_cast<const QuotedStringElement&>(c).try_match_at(t, len, pos);
    default:
      return child_try(c, t, len, pos);
  }
}

// The children in order from pos, whitespace skipped before each child
// that skips it: the And's own try_match_at.
inline MatchResult walk(const Children& ch, const uint8_t* t, size_t len, size_t pos) {
  size_t i = pos;
  for (const ElementRef& c : ch) {
    if (c->skips_whitespace()) i = whitespace_end(t, len, i);
    MatchResult r = try_child(*c, t, len, i);
    if (!r.matched) return {false, pos};
    i = r.end;
  }
  return {true, i};
}

// The scan of search_string and its count: every offset p below len in
// turn, the children walked from p; a match resumes the scan at the larger
// of p + 1 and its end, anything else at p + 1. on_match(p, end) is called
// for every match, zero-byte ones included.
//
// When the first child is a Literal or Keyword with a non-empty text, the
// walk from p can only match where that text occurs at whitespace_end(p),
// so the offsets are taken from the substring finder. For the next
// occurrence q at or after p, the offsets of the whitespace run just before
// q walk exactly as q does (the first child skips to q), and no other offset
// below q reaches an occurrence. So the walk from q stands for that run: a
// match is reported there (the span's rows come from a parse that skips the
// same whitespace, and the scan resumes at its end either way), a failure
// moves the scan to q + 1.
template <class OnMatch>
void scan_matches(const Children& ch, const uint8_t* s, size_t len, OnMatch&& on_match) {
  const Element& first = *ch.front();
  const std::string* text = nullptr;
  if (first.type() == ElementType::Literal)
    text = &static_cast<const LiteralElement&>(first).match_text;
  else if (first.type() == ElementType::Keyword)
    text = &static_cast<const KeywordElement&>(first).match_text;
  if (!text || text->empty()) {
    size_t p = 0;
    while (p < len) {
      MatchResult r = walk(ch, s, len, p);
      if (r.matched) {
        on_match(p, r.end);
        p = r.end > p ? r.end : p + 1;
      } else {
        ++p;
      }
    }
    return;
  }
  const uint8_t* needle = reinterpret_cast<const uint8_t*>(text->data());
  size_t m = text->size(), p = 0;
  while (p < len) {
    size_t q;
    if (scan::find_substrings(s, len, needle, m, p, &q, 1) == 0) return;
    MatchResult w = walk(ch, s, len, q);
    if (w.matched) {
      on_match(q, w.end);  // w.end >= q + m > q
      p = w.end;
    } else {
      p = q + 1;
    }
  }
}

struct Span {
  size_t start, end;
};

// The batch test of one input: the children from offset 0 with no
// whitespace skip; every child that matched at least one byte gives a span.
// Returns false when a child does not match.
inline bool walk_spans(const Children& ch, const uint8_t* t, size_t len, Span* spans,
                       size_t* count) {
  size_t pos = 0, k = 0;
  for (const ElementRef& c : ch) {
    MatchResult r = try_child(*c, t, len, pos);
    if (!r.matched) return false;
    if (r.end > pos) spans[k++] = {pos, r.end};
    pos = r.end;
  }
  *count = k;
  return true;
}

PyObject* value_error(const std::string& msg) {
  PyObject* text = PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size()));
  if (!text) return nullptr;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
  return nullptr;
}

// Owned references collected for a result list.
struct ItemBuffer {
  std::vector<PyObject*> items;
  ~ItemBuffer() {
    for (PyObject* o : items) Py_DECREF(o);
  }
  PyObject* to_list() {
    PyObject* l = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (!l) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) PyList_SET_ITEM(l, static_cast<Py_ssize_t>(i), items[i]);
    items.clear();
    return l;
  }
};

// ---------------------------------------------------------------------------
// Token interning for parse_batch.
//
// Each span token is recorded as an index into `strs`. The first 256
// distinct texts of a call are interned: every later span with one of these
// texts gets the same str. Once 256 texts are held, a span with a text not
// yet held gets a str of its own (not interned), so the table stays small
// and cheap to probe however many distinct tokens a list holds; indices are
// 32-bit, so they can name every token of the call.
class TokenInterner {
 public:
  static constexpr size_t kMaxInterned = 256;

  TokenInterner() {
    for (Slot& s : table_) s.idx = kEmpty;
  }
  TokenInterner(const TokenInterner&) = delete;
  ~TokenInterner() {
    for (PyObject* o : strs_) Py_XDECREF(o);
  }

  // The index of the str for the bytes; false with an exception set when
  // the str cannot be made.
  bool index_of(const uint8_t* p, size_t n, uint32_t* idx) {
    uint64_t h = fx_hash(p, n);
    size_t i = static_cast<size_t>(h) & kMask;
    for (;; i = (i + 1) & kMask) {
      Slot& s = table_[i];
      if (s.idx == kEmpty) break;
      if (s.hash == h && s.len == n && std::memcmp(s.key, p, n) == 0) {
        *idx = s.idx;
        return true;
      }
    }
    if (strs_.size() >= kEmpty) {
      PyErr_NoMemory();
      return false;
    }
    // Room first, so that a failed allocation leaves no str unowned.
    strs_.push_back(nullptr);
    uses_.push_back(0);
    PyObject* o = str_from(p, n);
    if (!o) {
      strs_.pop_back();
      uses_.pop_back();
      return false;
    }
    strs_.back() = o;
    *idx = static_cast<uint32_t>(strs_.size() - 1);
    if (interned_ < kMaxInterned) {
      table_[i] = Slot{h, p, n, *idx};
      ++interned_;
    }
    return true;
  }

  PyObject* str(uint32_t idx) const { return strs_[idx]; }
  void use(uint32_t idx, size_t k) { uses_[idx] += k; }

  // Gives every str at once as many references as the result uses it.
  void add_references() {
    for (size_t i = 0; i < strs_.size(); ++i)
      if (uses_[i]) incref_by(strs_[i], static_cast<Py_ssize_t>(uses_[i]));
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kSlots = 2 * kMaxInterned;
  static constexpr size_t kMask = kSlots - 1;
  struct Slot {
    uint64_t hash;
    const uint8_t* key;  // borrowed from an input's UTF-8 text
    size_t len;
    uint32_t idx;
  };
  Slot table_[kSlots];
  size_t interned_ = 0;
  std::vector<PyObject*> strs_;
  std::vector<size_t> uses_;
};

// What the identity cache of parse_batch holds for an input.
struct BatchRecord {
  bool matched;
  size_t token_start;  // in token_store
  size_t token_count;
};

// Tests one input and appends the indices of its span tokens to `out`.
// Returns 1 for a match, 0 for no match, -1 with an exception set.
int intern_input(const Children& ch, PyObject* item, Span* spans, TokenInterner& interner,
                 std::vector<uint32_t>& out) {
  size_t len, k;
  const uint8_t* t = item_text(item, &len);
  if (!t) return -1;
  if (!walk_spans(ch, t, len, spans, &k)) return 0;
  for (size_t j = 0; j < k; ++j) {
    uint32_t idx;
    if (!interner.index_of(t + spans[j].start, spans[j].end - spans[j].start, &idx)) return -1;
    out.push_back(idx);
  }
  return 1;
}

PyObject* batch_uniform(const Children& ch, PyObject* item, size_t n, Span* spans) {
  size_t len, k;
  const uint8_t* t = item_text(item, &len);
  if (!t) return nullptr;
  py::PyRef row;
  if (!walk_spans(ch, t, len, spans, &k)) {
    row = py::PyRef::steal(PyList_New(0));
  } else {
    if (k == 0) return PyList_New(0);  // matched without a token: nothing to list
    row = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(k)));
    if (!row) return nullptr;
    for (size_t j = 0; j < k; ++j) {
      PyObject* o = str_from(t + spans[j].start, spans[j].end - spans[j].start);
      if (!o) return nullptr;
      PyList_SET_ITEM(row.get(), static_cast<Py_ssize_t>(j), o);
    }
  }
  if (!row) return nullptr;
  py::PyRef one = py::PyRef::steal(PyList_New(1));
  if (!one) return nullptr;
  PyList_SET_ITEM(one.get(), 0, row.release());
  return PySequence_Repeat(one.get(), static_cast<Py_ssize_t>(n));
}

PyObject* batch_period(const Children& ch, PyObject** items, size_t n, size_t k, Span* spans) {
  TokenInterner interner;
  std::vector<uint32_t> period, tail;
  period.reserve(k * ch.size());
  for (size_t j = 0; j < k; ++j)
    if (intern_input(ch, items[j], spans, interner, period) < 0) return nullptr;
  size_t d = n / k, r = n - d * k;
  for (size_t j = 0; j < r; ++j)
    if (intern_input(ch, items[d * k + j], spans, interner, tail) < 0) return nullptr;

  if (!period.empty() && tail.empty()) {
    py::PyRef base = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(period.size())));
    if (!base) return nullptr;
    for (size_t j = 0; j < period.size(); ++j) {
      PyObject* o = interner.str(period[j]);
      Py_INCREF(o);
      PyList_SET_ITEM(base.get(), static_cast<Py_ssize_t>(j), o);
    }
    return PySequence_Repeat(base.get(), static_cast<Py_ssize_t>(d));
  }
  size_t full = d * period.size();
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(full + tail.size()));
  if (!result) return nullptr;
  PyObject** slots = list_items(result);
  for (size_t j = 0; j < period.size(); ++j) {
    slots[j] = interner.str(period[j]);
    interner.use(period[j], d);
  }
  repeat_prefix(slots, period.size(), full);
  for (size_t j = 0; j < tail.size(); ++j) {
    slots[full + j] = interner.str(tail[j]);
    interner.use(tail[j], 1);
  }
  interner.add_references();
  return result;
}

PyObject* batch_cached(const Children& ch, PyObject** items, size_t n, Span* spans) {
  TokenInterner interner;
  IdentityCache<BatchRecord> cache;
  std::vector<uint32_t> index, store;
  index.reserve(n * ch.size());
  store.reserve(32 * ch.size());
  for (size_t i = 0; i < n; ++i) {
    uintptr_t key = reinterpret_cast<uintptr_t>(items[i]);
    int free_slot;
    if (const BatchRecord* rec = cache.find(key, &free_slot)) {
      if (rec->matched)
        index.insert(index.end(), store.begin() + static_cast<std::ptrdiff_t>(rec->token_start),
                     store.begin() + static_cast<std::ptrdiff_t>(rec->token_start + rec->token_count));
      continue;
    }
    size_t start = index.size();
    int v = intern_input(ch, items[i], spans, interner, index);
    if (v < 0) return nullptr;
    if (free_slot >= 0) {
      BatchRecord rec{v == 1, store.size(), index.size() - start};
      store.insert(store.end(), index.begin() + static_cast<std::ptrdiff_t>(start), index.end());
      cache.store(free_slot, key, rec);
    }
  }
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(index.size()));
  if (!result) return nullptr;
  PyObject** slots = list_items(result);
  for (size_t j = 0; j < index.size(); ++j) {
    slots[j] = interner.str(index[j]);
    interner.use(index[j], 1);
  }
  interner.add_references();
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------

PyObject* and_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const Children& ch = element_of<AndElement>(self).children;
  ItemBuffer buf;
  buf.items.reserve(ch.size());
  size_t i = whitespace_end(s, len, 0);
  ParseInput in{s, len, true};
  for (const ElementRef& c : ch) {
    if (c->skips_whitespace()) i = whitespace_end(s, len, i);
    switch (c->kind()) {
      case ElementKind::Group:
      case ElementKind::Complex: {
        ParseOutcome o;
        child_parse(*c, o, in, i);
        if (!o.ok) {
          if (g_stack_guard.overflow) return nullptr;
          return value_error("ParseException at position " + std::to_string(o.error.offset) + ": " +
                             std::string(o.error.message.view()));
        }
        for (const Token& t : o.tokens) {
          PyObject* item = tokens_to_list(t);
          if (!item) return nullptr;
          buf.items.push_back(item);
        }
        i = o.end;
        break;
      }
      case ElementKind::Normal: {
        MatchResult r = try_child(*c, s, len, i);
        if (!r.matched) return g_stack_guard.overflow ? nullptr : value_error("Expected match");
        if (r.end > i) {
          PyObject* item = str_from(s + i, r.end - i);
          if (!item) return nullptr;
          buf.items.push_back(item);
        }
        i = r.end;
        break;
      }
      default: {  // Suppress: tested, no token
        MatchResult r = try_child(*c, s, len, i);
        if (!r.matched) return g_stack_guard.overflow ? nullptr : value_error("Expected match");
        i = r.end;
        break;
      }
    }
  }
  return buf.to_list();
}

PyObject* and_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const Children& ch = element_of<AndElement>(self).children;
  MatchResult r = walk(ch, s, len, whitespace_end(s, len, 0));
  return py_bool(r.matched && whitespace_end(s, len, r.end) == len);
}

PyObject* and_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const AndElement& e = element_of<AndElement>(self);
  if (len == 0) return PyList_New(0);
  std::vector<size_t> starts;
  scan_matches(e.children, s, len, [&](size_t start, size_t end) {
    if (end > start) starts.push_back(start);
  });
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(starts.size())));
  if (!result) return nullptr;
  ParseInput in{s, len, true};
  for (size_t j = 0; j < starts.size(); ++j) {
    ParseOutcome o;
    e.parse_impl(o, in, starts[j]);
    PyObject* row = o.ok ? token_list_to_py(o.tokens) : PyList_New(0);
    if (!row) return nullptr;
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(j), row);
  }
  return result.release();
}

PyObject* and_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  size_t count = 0;
  scan_matches(element_of<AndElement>(self).children, s, len, [&](size_t, size_t) { ++count; });
  return PyLong_FromUnsignedLongLong(count);
}

PyObject* and_parse_batch_count(ElementObject* self, PyObject* inputs) {
  const Children& ch = element_of<AndElement>(self).children;
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyLong_FromUnsignedLongLong(0);
  PyObject** items = list_items(inputs);
  // 1 match, 0 no match, -1 error.
  auto test = [&](PyObject* item) -> int {
    size_t len;
    const uint8_t* t = item_text(item, &len);
    if (!t) return -1;
    return walk(ch, t, len, 0).matched ? 1 : 0;
  };
  size_t count = 0;
  if (size_t k = list_period(items, n)) {
    size_t h = 0;
    for (size_t j = 0; j < k; ++j) {
      int v = test(items[j]);
      if (v < 0) return nullptr;
      h += static_cast<size_t>(v);
    }
    size_t d = n / k;
    count = h * d;
    for (size_t j = d * k; j < n; ++j) {
      int v = test(items[j]);
      if (v < 0) return nullptr;
      count += static_cast<size_t>(v);
    }
    return PyLong_FromUnsignedLongLong(count);
  }
  IdentityCache<uint8_t> cache;
  for (size_t j = 0; j < n; ++j) {
    uintptr_t key = reinterpret_cast<uintptr_t>(items[j]);
    int slot;
    if (const uint8_t* v = cache.find(key, &slot)) {
      count += *v;
      continue;
    }
    int r = test(items[j]);
    if (r < 0) return nullptr;
    cache.store(slot, key, static_cast<uint8_t>(r));
    count += static_cast<size_t>(r);
  }
  return PyLong_FromUnsignedLongLong(count);
}

PyObject* and_parse_batch(ElementObject* self, PyObject* inputs) {
  const Children& ch = element_of<AndElement>(self).children;
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyList_New(0);
  PyObject** items = list_items(inputs);
  std::vector<Span> spans(ch.size());
  if (is_uniform_list(items, n)) return batch_uniform(ch, items[0], n, spans.data());
  if (size_t k = list_period(items, n)) return batch_period(ch, items, n, k, spans.data());
  return batch_cached(ch, items, n, spans.data());
}

}  // namespace tsl::fast
