// Word and Char bodies. They read the element's sets and scan the text
// themselves instead of calling the element per offset.
//
// Sets of ASCII members go through the vector kernels of scan/: the words
// of a text come from per-block membership masks, and counts never leave
// the kernel. A Word set with members from U+0080 to U+00FF (or a Char set
// with any non-ASCII member) is judged by character: those bodies walk the
// text with the element's own character-aware test, so no word, gap or
// count ever begins or ends inside a multi-byte character, and every body
// agrees with the generic scan over that test.
#include "word.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../elements/chars.hpp"
#include "../elements/literals.hpp"
#include "../methods/drivers.hpp"
#include "../methods/inline.hpp"
#include "object_token_map.hpp"
#include "scan/byte_class.hpp"
#include "span_object_map.hpp"

namespace tsl::fast {

namespace {

// A str of ASCII bytes, made without a decoding pass (one-byte texts come
// from the interpreter's shared one-character strings).
inline PyObject* ascii_str(const uint8_t* p, size_t n) {
  if (n <= 1) return str_from(p, n);
  PyObject* o = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
  if (o) std::memcpy(PyUnicode_DATA(o), p, n);
  return o;
}

// ---------------------------------------------------------------------------
// Word scans. Each lists the words of s[0..n) in order to a callback
// f(start, end) that returns false to stop; the scan returns false then.

// Sets without members from 0x80 up: per-block masks, bit logic per block.
struct AsciiWords {
  const WordElement& w;
  scan::WordSets sets;

  explicit AsciiWords(const WordElement& e) : w(e) {
    sets.init = scan::NibbleSet::of(e.init_set);
    sets.body = scan::NibbleSet::of(e.body_set);
    sets.same = std::memcmp(&e.init_set, &e.body_set, sizeof(ByteSet)) == 0;
  }

  size_t count(const uint8_t* s, size_t n) const { return scan::count_words(s, n, sets); }

  template <class F>
  bool each(const uint8_t* s, size_t n, F&& f) const {
    constexpr size_t kBlocks = 64;  // 4 KiB of text per classification
    uint64_t mi[kBlocks], mb[kBlocks];
    scan::WordBlock wb;
    size_t start = 0;
    for (size_t base = 0; base < n; base += kBlocks * 64) {
      size_t m = std::min(n - base, kBlocks * 64);
      scan::classify_words(s + base, m, sets, mi, mb);
      size_t blocks = (m + 63) / 64;
      for (size_t b = 0; b < blocks; ++b) {
        uint64_t ends;
        uint64_t starts = sets.same ? wb.step_same(mi[b], &ends) : wb.step(mi[b], mb[b], &ends);
        size_t off = base + b * 64;
        // A word that ends where the next begins ends first.
        while (starts | ends) {
          unsigned ps = starts ? static_cast<unsigned>(__builtin_ctzll(starts)) : 64;
          unsigned pe = ends ? static_cast<unsigned>(__builtin_ctzll(ends)) : 64;
          if (pe <= ps) {
            if (!f(start, off + pe)) return false;
            ends &= ends - 1;
          } else {
            start = off + ps;
            starts &= starts - 1;
          }
        }
      }
    }
    if (wb.inside) return f(start, n);
    return true;
  }

  // Whether a word reaching offset pos would go on there.
  bool continues_at(const uint8_t* s, size_t n, size_t pos) const {
    return pos < n && w.body_set.has(s[pos]);
  }

  // The str of a word: its bytes are ASCII.
  static PyObject* make_str(const uint8_t* p, size_t n) { return ascii_str(p, n); }
};

// Sets with members from U+0080 up: the element's own test, character by
// character.
struct WideWords {
  const WordElement& w;

  explicit WideWords(const WordElement& e) : w(e) {}

  size_t count(const uint8_t* s, size_t n) const {
    size_t c = 0;
    each(s, n, [&](size_t, size_t) {
      ++c;
      return true;
    });
    return c;
  }

  template <class F>
  bool each(const uint8_t* s, size_t n, F&& f) const {
    size_t q = 0;
    while (q < n) {
      MatchResult r = w.try_match_at(s, n, q);
      if (r.matched) {
        if (!f(q, r.end)) return false;
        q = r.end;
      } else {
        ++q;
      }
    }
    return true;
  }

  bool continues_at(const uint8_t* s, size_t n, size_t pos) const {
    if (pos >= n) return false;
    if (s[pos] < 0x80) return w.body_set.has(s[pos]);
    if (is_continuation(s[pos])) return false;
    size_t k;
    uint32_t cp = utf8_decode(s, n, pos, &k);
    return cp < 256 && w.body_set.has(cp);
  }

  static PyObject* make_str(const uint8_t* p, size_t n) { return str_from(p, n); }
};

template <class Body>
PyObject* with_words(ElementObject* self, Body&& body) {
  const WordElement& w = element_of<WordElement>(self);
  if (w.ascii_only) return body(AsciiWords(w));
  return body(WideWords(w));
}

PyObject* expected_word() {
  PyErr_SetString(PyExc_ValueError, "Expected word");
  return nullptr;
}

// References owned by the call, released when it ends.
struct OwnedRefs {
  std::vector<PyObject*> v;
  OwnedRefs() = default;
  OwnedRefs(const OwnedRefs&) = delete;
  ~OwnedRefs() {
    for (PyObject* o : v) Py_DECREF(o);
  }
};

// ---------------------------------------------------------------------------
// Period of a text: s repeats its first P bytes to its end, and the words
// of one copy, scanned alone, are the words of every copy.

struct TextPeriod {
  size_t p = 0;  // 0: no usable period
  std::vector<std::pair<size_t, size_t>> words;  // words of s[0..p)
};

template <class Scan>
TextPeriod usable_period(const Scan& sc, const uint8_t* s, size_t len) {
  TextPeriod tp;
  size_t p = text_period(s, len);
  if (p == 0 || std::memcmp(s, s + p, len - p) != 0) return tp;
  sc.each(s, p, [&](size_t a, size_t e) {
    tp.words.emplace_back(a, e);
    return true;
  });
  if (tp.words.empty()) return tp;
  // A word that reaches the end of the copy and would run on into the next.
  if (tp.words.back().second == p && sc.continues_at(s, len, p)) return tp;
  tp.p = p;
  return tp;
}

// ---------------------------------------------------------------------------
// The per-call cache of word strs on the period path: 32 slots keyed by
// the word's first eight bytes (and its length, from eight bytes up).

struct PrefixKeyCache {
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  uint64_t keys[32];
  uint32_t made_index[32];  // index of the slot's str in the call's list
  const uint8_t* src[32];   // the bytes the str was made from
  size_t src_len[32];

  PrefixKeyCache() { std::fill(std::begin(keys), std::end(keys), kEmpty); }

  static uint64_t key_of(const uint8_t* p, size_t n) {
    uint64_t k = 0;
    if (n >= 8) {
      std::memcpy(&k, p, 8);
      return k ^ (uint64_t(n) << 56);
    }
    std::memcpy(&k, p, n);
    return k;
  }

  // Index in `made` of the str for the word p[0..n), made on a miss.
  // Returns false when a str cannot be made.
  template <class Make>
  bool get(const uint8_t* p, size_t n, std::vector<PyObject*>& made, Make&& make,
           uint32_t* index) {
    uint64_t key = key_of(p, n);
    uint32_t lo = static_cast<uint32_t>(key);
    size_t home = (lo ^ (lo >> 16)) & 31;
    int free_slot = -1;
    for (size_t i = 0; i < 32; ++i) {
      size_t j = (home + i) & 31;
      if (keys[j] == kEmpty) {
        free_slot = static_cast<int>(j);
        break;
      }
      if (keys[j] == key && src_len[j] == n && std::memcmp(src[j], p, n) == 0) {
        *index = made_index[j];
        return true;
      }
    }
    PyObject* o = make(p, n);
    if (!o) return false;
    made.push_back(o);
    *index = static_cast<uint32_t>(made.size() - 1);
    if (free_slot >= 0) {
      keys[free_slot] = key;
      made_index[free_slot] = *index;
      src[free_slot] = p;
      src_len[free_slot] = n;
    }
    return true;
  }
};

// _search_string_flat over a text of period tp.p.
template <class Scan>
PyObject* flat_periodic(const Scan& sc, const uint8_t* s, size_t len, const TextPeriod& tp) {
  const size_t p = tp.p, k = len / p, tail_at = k * p;
  OwnedRefs made;
  PrefixKeyCache cache;
  std::vector<uint32_t> period_idx, tail_idx;
  period_idx.reserve(tp.words.size());
  for (auto [a, e] : tp.words) {
    uint32_t i;
    if (!cache.get(s + a, e - a, made.v, sc.make_str, &i)) return nullptr;
    period_idx.push_back(i);
  }
  bool ok = sc.each(s + tail_at, len - tail_at, [&](size_t a, size_t e) {
    uint32_t i;
    if (!cache.get(s + tail_at + a, e - a, made.v, sc.make_str, &i)) return false;
    tail_idx.push_back(i);
    return true;
  });
  if (!ok) return nullptr;

  const size_t pw = period_idx.size();
  if (tail_idx.empty()) {
    py::PyRef base = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(pw)));
    if (!base) return nullptr;
    for (size_t j = 0; j < pw; ++j) {
      PyObject* o = made.v[period_idx[j]];
      Py_INCREF(o);
      PyList_SET_ITEM(base.get(), static_cast<Py_ssize_t>(j), o);
    }
    return PySequence_Repeat(base.get(), static_cast<Py_ssize_t>(k));
  }
  const size_t full = k * pw, total = full + tail_idx.size();
  std::vector<size_t> uses(made.v.size(), 0);  // before the result: may throw
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(total));
  if (!result) return nullptr;
  PyObject** slots = list_items(result);
  for (size_t j = 0; j < pw; ++j) {
    slots[j] = made.v[period_idx[j]];
    uses[period_idx[j]] += k;
  }
  repeat_prefix(slots, pw, full);
  for (size_t j = 0; j < tail_idx.size(); ++j) {
    slots[full + j] = made.v[tail_idx[j]];
    uses[tail_idx[j]] += 1;
  }
  for (size_t i = 0; i < made.v.size(); ++i)
    incref_by(made.v[i], static_cast<Py_ssize_t>(uses[i]));
  return result;
}

// A word scan that fills a list of exactly `count` slots with one object
// per word, equal words sharing the object `make` built for the first.
// Keys are prepared a few words ahead of their lookup so that the table
// misses of new words overlap. The list is kept away from the cycle
// collector until every slot is filled.
template <class Scan, class Make>
PyObject* fill_by_word(const Scan& sc, const uint8_t* s, size_t len, size_t count, Make&& make) {
  py::PyRef result = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!result) return nullptr;
  PyObject_GC_UnTrack(result.get());
  PyObject** slots = list_items(result.get());
  SpanObjectMap map(s, len, count / 8);
  constexpr size_t kAhead = 16;  // a power of two
  struct Pending {
    size_t a, e;
    SpanObjectMap::Probe probe;
  } ring[kAhead];
  size_t i = 0;
  auto place = [&](const Pending& q) -> bool {
    if (i == count) return false;
    SpanObjectMap::Slot* slot = map.find(s + q.a, q.e - q.a, q.probe);
    if (!slot->obj) {
      slot->obj = make(s + q.a, q.e - q.a);
      if (!slot->obj) return false;
    }
    map.use(slot);
    slots[i++] = slot->obj;
    return true;
  };
  size_t k = 0;  // words seen
  bool ok = sc.each(s, len, [&](size_t a, size_t e) {
    Pending& q = ring[k & (kAhead - 1)];
    if (k >= kAhead && !place(q)) return false;
    q = Pending{a, e, map.prepare(s + a, e - a)};
    map.prefetch(q.probe);
    ++k;
    return true;
  });
  for (size_t j = k > kAhead ? k - kAhead : 0; ok && j < k; ++j) ok = place(ring[j & (kAhead - 1)]);
  // The map goes first, at the end of this scope: it then gives the
  // filled slots their references (on every path, so that releasing the
  // result is balanced).
  PyObject_GC_Track(result.get());
  if (!ok && PyErr_Occurred()) return nullptr;
  if (!ok || i != count) {
    PyErr_SetString(PyExc_RuntimeError, "internal error in tessaline: word count mismatch");
    return nullptr;
  }
  return result.release();
}

// Growable output buffer of the transform. It always keeps 32 bytes of
// room, so that a short piece whose source can be over-read is copied as
// one fixed 32-byte move.
class OutBuf {
 public:
  static constexpr size_t kSlack = 32;
  explicit OutBuf(size_t cap) { reserve(cap + kSlack); }
  OutBuf(const OutBuf&) = delete;
  ~OutBuf() { std::free(p_); }
  // Appends d[0..n); d[0..32) may be read when d + 32 <= readable_end.
  void append(const uint8_t* d, size_t n, const uint8_t* readable_end) {
    if (n <= kSlack && d + kSlack <= readable_end) {
      std::memcpy(p_ + size_, d, kSlack);
      size_ += n;
    } else {
      if (n > cap_ - size_) reserve(std::max(cap_ * 2, size_ + n + kSlack));
      std::memcpy(p_ + size_, d, n);
      size_ += n;
    }
    if (cap_ - size_ < kSlack) reserve(cap_ * 2);
  }
  const char* data() const { return p_; }
  size_t size() const { return size_; }

 private:
  void reserve(size_t cap) {
    char* q = static_cast<char*>(std::realloc(p_, cap));
    if (!q) throw std::bad_alloc();
    p_ = q;
    cap_ = cap;
  }
  char* p_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Word

PyObject* word_parse_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const WordElement& w = element_of<WordElement>(self);
  size_t i = whitespace_end(s, len, 0);
  if (i == len) return expected_word();
  MatchResult r = w.try_match_at(s, len, i);
  if (!r.matched) return expected_word();
  py::PyRef tok = py::PyRef::steal(str_from(s + i, r.end - i));
  if (!tok) return nullptr;
  PyObject* list = PyList_New(1);
  if (!list) return nullptr;
  PyList_SET_ITEM(list, 0, tok.release());
  return list;
}

PyObject* word_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const WordElement& w = element_of<WordElement>(self);
  return py_bool(full_match_rule(s, len, [&](size_t p) { return w.try_match_at(s, len, p); }));
}

PyObject* word_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return with_words(self, [&](const auto& sc) -> PyObject* {
    if (len == 0) return PyLong_FromSize_t(0);
    size_t count;
    TextPeriod tp = usable_period(sc, s, len);
    if (tp.p) {
      size_t k = len / tp.p;
      count = k * tp.words.size() + sc.count(s + k * tp.p, len - k * tp.p);
    } else {
      count = sc.count(s, len);
    }
    return PyLong_FromSize_t(count);
  });
}

PyObject* word_search_string(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return with_words(self, [&](const auto& sc) -> PyObject* {
    size_t count = len ? sc.count(s, len) : 0;
    if (count == 0) return PyList_New(0);
    // Equal words share one row list.
    return fill_by_word(sc, s, len, count, [&](const uint8_t* p, size_t n) -> PyObject* {
      PyObject* str = sc.make_str(p, n);
      if (!str) return nullptr;
      PyObject* row = PyList_New(1);
      if (!row) {
        Py_DECREF(str);
        return nullptr;
      }
      PyList_SET_ITEM(row, 0, str);
      return row;
    });
  });
}

PyObject* word_search_string_flat(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  return with_words(self, [&](const auto& sc) -> PyObject* {
    if (len == 0) return PyList_New(0);
    TextPeriod tp = usable_period(sc, s, len);
    if (tp.p) return flat_periodic(sc, s, len, tp);
    size_t count = sc.count(s, len);
    if (count == 0) return PyList_New(0);
    return fill_by_word(sc, s, len, count, [&](const uint8_t* p, size_t n) { return sc.make_str(p, n); });
  });
}

PyObject* word_transform_string(ElementObject* self, PyObject*, const uint8_t* s, size_t len, PyObject*,
                                const uint8_t* r, size_t rlen) {
  return with_words(self, [&](const auto& sc) -> PyObject* {
    if (len == 0) return PyUnicode_FromStringAndSize("", 0);
    OutBuf out(len);
    // A short replacement is read from a padded copy.
    uint8_t pad[OutBuf::kSlack];
    const uint8_t* rep = r;
    const uint8_t* rep_end = r + rlen;
    if (rlen <= OutBuf::kSlack) {
      std::memset(pad, 0, sizeof pad);
      std::memcpy(pad, r, rlen);
      rep = pad;
      rep_end = pad + sizeof pad;
    }
    const uint8_t* end = s + len;
    size_t copied = 0;
    sc.each(s, len, [&](size_t a, size_t e) {
      out.append(s + copied, a - copied, end);
      out.append(rep, rlen, rep_end);
      copied = e;
      return true;
    });
    out.append(s + copied, len - copied, end);
    return PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
  });
}

namespace {

// The batch token of one input: the word at its start (no whitespace
// skipped), the input object itself when the word covers it. Sets *tok to
// a new reference, or to nullptr for an input without a word; returns
// false with an exception set when the input's text cannot be had.
bool batch_token(const WordElement& w, PyObject* item, PyObject** tok) {
  *tok = nullptr;
  size_t len;
  const uint8_t* t = item_text(item, &len);
  if (!t) return false;
  size_t e;
  if (w.ascii_only) {
    if (len == 0 || !w.init_set.has(t[0])) return true;
    e = w.body_end(t, len, 1);
  } else {
    MatchResult m = w.try_match_at(t, len, 0);
    if (!m.matched) return true;
    e = m.end;
  }
  if (e == len) {
    Py_INCREF(item);
    *tok = item;
    return true;
  }
  *tok = w.ascii_only ? ascii_str(t, e) : str_from(t, e);
  return *tok != nullptr;
}

PyObject* batch_periodic(const WordElement& w, PyObject** items, size_t n, size_t k) {
  OwnedRefs tokens;  // one reference per token made
  uint8_t slot_of[128];
  for (size_t j = 0; j < k; ++j) {
    PyObject* tok;
    if (!batch_token(w, items[j], &tok)) return nullptr;
    if (tok) {
      slot_of[j] = static_cast<uint8_t>(tokens.v.size());
      tokens.v.push_back(tok);
    } else {
      slot_of[j] = 0xFF;
    }
  }
  const size_t t = tokens.v.size(), d = n / k, r = n % k;
  if (r == 0 && t > 0) {
    py::PyRef base = py::PyRef::steal(PyList_New(static_cast<Py_ssize_t>(t)));
    if (!base) return nullptr;
    for (size_t j = 0; j < t; ++j) {
      Py_INCREF(tokens.v[j]);
      PyList_SET_ITEM(base.get(), static_cast<Py_ssize_t>(j), tokens.v[j]);
    }
    return PySequence_Repeat(base.get(), static_cast<Py_ssize_t>(d));
  }
  size_t tail = 0;
  for (size_t j = 0; j < r; ++j) tail += slot_of[j] != 0xFF;
  const size_t full = d * t;
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(full + tail));
  if (!result || full + tail == 0) return result;
  PyObject** slots = list_items(result);
  size_t uses[128] = {};
  for (size_t j = 0; j < t; ++j) {
    slots[j] = tokens.v[j];
    uses[j] = d;
  }
  repeat_prefix(slots, t, full);
  size_t at = full;
  for (size_t j = 0; j < r; ++j) {
    if (slot_of[j] == 0xFF) continue;
    slots[at++] = tokens.v[slot_of[j]];
    ++uses[slot_of[j]];
  }
  for (size_t j = 0; j < t; ++j) incref_by(tokens.v[j], static_cast<Py_ssize_t>(uses[j]));
  return result;
}

PyObject* batch_mapped(const WordElement& w, PyObject** items, size_t n) {
  // The tokens list owns one reference per slot; the map only points at
  // tokens the list already holds.
  OwnedRefs out;
  out.v.reserve(n);
  ObjectTokenMap map(n, /*owns_tokens=*/false);
  constexpr size_t kAhead = 8;
  PyObject* prev = nullptr;
  PyObject* prev_tok = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) map.prefetch(items[i + kAhead]);
    PyObject* item = items[i];
    PyObject* tok;
    if (item == prev) {
      tok = prev_tok;
      if (tok) Py_INCREF(tok);
    } else {
      bool inserted;
      ObjectTokenMap::Entry* e = map.find_or_insert(item, &inserted);
      if (inserted) {
        if (!batch_token(w, item, &tok)) return nullptr;
        e->token = tok;  // borrowed: the reference goes to `out`
      } else {
        tok = e->token;
        if (tok) Py_INCREF(tok);
      }
      prev = item;
      prev_tok = tok;
    }
    if (tok) out.v.push_back(tok);
  }
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(out.v.size()));
  if (!result) return nullptr;
  if (!out.v.empty())
    std::memcpy(list_items(result), out.v.data(), out.v.size() * sizeof(PyObject*));
  out.v.clear();  // the references now belong to the result
  return result;
}

}  // namespace

PyObject* word_parse_batch(ElementObject* self, PyObject* inputs) {
  const WordElement& w = element_of<WordElement>(self);
  size_t n = static_cast<size_t>(PyList_GET_SIZE(inputs));
  if (n == 0) return PyList_New(0);
  PyObject** items = list_items(inputs);
  if (n >= 2)
    if (size_t k = list_period(items, n)) return batch_periodic(w, items, n, k);
  return batch_mapped(w, items, n);
}

PyObject* word_parse_batch_count(ElementObject* self, PyObject* inputs) {
  const WordElement& w = element_of<WordElement>(self);
  if (w.ascii_only)
    return inl::batch_count_body(
        inputs, [&](const uint8_t* t, size_t m) { return m > 0 && w.init_set.has(t[0]); });
  return inl::batch_count_body(
      inputs, [&](const uint8_t* t, size_t m) { return w.try_match_at(t, m, 0).matched; });
}

// ---------------------------------------------------------------------------
// Char

PyObject* char_matches(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const CharElement& c = element_of<CharElement>(self);
  return py_bool(c.try_match_at(s, len, 0).matched);
}

PyObject* char_search_string_count(ElementObject* self, const uint8_t* s, size_t len, PyObject*) {
  const CharElement& c = element_of<CharElement>(self);
  size_t count = scan::count_members(s, len, scan::NibbleSet::of(c.member_bytes));
  if (!c.ascii_only()) {
    // Non-ASCII members count as whole characters: test each character
    // that starts with a lead byte, skipping ASCII eight bytes at a time.
    size_t i = 0;
    while (i < len) {
      if (i + 8 <= len) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (!(w & 0x8080808080808080ULL)) {
          i += 8;
          continue;
        }
      }
      uint8_t b = s[i];
      if (b >= 0xC0) {
        size_t k;
        uint32_t cp = utf8_decode(s, len, i, &k);
        count += c.has_wide(cp);
        i += k;
      } else {
        ++i;
      }
    }
  }
  return PyLong_FromSize_t(count);
}

}  // namespace tsl::fast
