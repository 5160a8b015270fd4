#include "pikevm.hpp"

#include <algorithm>

namespace tsl::rx {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
// Guard against programs far beyond anything the size limit lets through.
constexpr size_t kMaxStates = size_t{1} << 24;

inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the character at text[at] (at < len); invalid bytes decode as
// themselves with width 1.
inline uint32_t decode(const uint8_t* text, size_t len, size_t at, size_t* width) {
  uint8_t b = text[at];
  if (b < 0x80) {
    *width = 1;
    return b;
  }
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || at + n > len) {
    *width = 1;
    return b;
  }
  uint32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if (!is_cont(text[at + k])) {
      *width = 1;
      return b;
    }
    c = (c << 6) | (text[at + k] & 0x3F);
  }
  *width = n;
  return c;
}

inline uint32_t decode_before(const uint8_t* text, size_t at) {
  size_t p = at - 1;
  size_t lim = at >= 4 ? at - 4 : 0;
  while (p > lim && is_cont(text[p])) --p;
  size_t w;
  return decode(text, at, p, &w);
}

inline bool is_word_byte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         (b >= 'a' && b <= 'z') || b == '_';
}

}  // namespace

struct PikeVm::Scratch {
  struct Set {
    std::vector<uint32_t> sparse, dense;
    std::vector<size_t> start;  // by state id
    uint32_t n = 0;
    void resize(size_t states) {
      sparse.assign(states, 0);
      dense.assign(states, 0);
      start.assign(states, 0);
      n = 0;
    }
    bool insert(uint32_t id) {
      uint32_t i = sparse[id];
      if (i < n && dense[i] == id) return false;
      sparse[id] = n;
      dense[n++] = id;
      return true;
    }
  };
  Set curr, next;
  std::vector<uint32_t> stack;
};

// ------------------------------------------------------------ building

class PikeVm::Builder {
 public:
  struct Ref {
    uint32_t start, end;
  };

  bool ok = true;

  uint32_t add(Op op) {
    if (states.size() >= kMaxStates) {
      ok = false;
      return 0;
    }
    BState s;
    s.op = op;
    states.push_back(std::move(s));
    return static_cast<uint32_t>(states.size() - 1);
  }

  uint32_t add_union(bool greedy) {
    uint32_t id = add(kUnion);
    if (ok) states[id].reverse = !greedy;
    return id;
  }

  void patch(uint32_t from, uint32_t to) {
    if (!ok) return;
    BState& s = states[from];
    switch (s.op) {
      case kChar:
      case kEmpty:
      case kLook:
        s.next = to;
        break;
      case kUnion:
        s.alts.push_back(to);
        break;
      case kMatch:
        break;
    }
  }

  Ref empty() {
    uint32_t id = add(kEmpty);
    return {id, id};
  }

  Ref c(const Hir& h) {
    if (!ok) return {0, 0};
    switch (h.kind) {
      case HirKind::Empty:
        return empty();
      case HirKind::Literal: {
        uint32_t id = add(kChar);
        if (ok) states[id].cls = CodeSet::single(h.c);
        return {id, id};
      }
      case HirKind::Class: {
        uint32_t id = add(kChar);
        if (ok) states[id].cls = h.cls;
        return {id, id};
      }
      case HirKind::Look: {
        uint32_t id = add(kLook);
        if (ok) states[id].look = h.look;
        return {id, id};
      }
      case HirKind::Concat: {
        Ref first = c(*h.subs[0]);
        uint32_t end = first.end;
        for (size_t i = 1; i < h.subs.size() && ok; ++i) {
          Ref r = c(*h.subs[i]);
          patch(end, r.start);
          end = r.end;
        }
        return {first.start, end};
      }
      case HirKind::Alt: {
        if (h.subs.size() == 1) return c(*h.subs[0]);
        uint32_t u = add_union(true);
        uint32_t end = add(kEmpty);
        for (const auto& s : h.subs) {
          if (!ok) break;
          Ref r = c(*s);
          patch(u, r.start);
          patch(r.end, end);
        }
        return {u, end};
      }
      case HirKind::Repeat:
        return repeat(h);
    }
    return {0, 0};
  }

  Ref exactly(const Hir& sub, uint32_t n) {
    if (n == 0) return empty();
    Ref first = c(sub);
    uint32_t end = first.end;
    for (uint32_t i = 1; i < n && ok; ++i) {
      Ref r = c(sub);
      patch(end, r.start);
      end = r.end;
    }
    return {first.start, end};
  }

  Ref repeat(const Hir& h) {
    const Hir& sub = *h.subs[0];
    bool greedy = h.greedy;
    if (h.min == 0 && h.max == 1) {
      uint32_t u = add_union(greedy);
      Ref r = c(sub);
      uint32_t e = add(kEmpty);
      patch(u, r.start);
      patch(u, e);
      patch(r.end, e);
      return {u, e};
    }
    if (h.max == kUnbounded) {
      if (h.min == 0) {
        bool nonempty = sub.min_len > 0 && sub.min_len != kNeverMatches;
        if (nonempty) {
          uint32_t u = add_union(greedy);
          Ref r = c(sub);
          patch(u, r.start);
          patch(r.end, u);
          return {u, u};
        }
        // x* as (x+)? when x can match the empty string, which keeps the
        // preference order right.
        Ref r = c(sub);
        uint32_t plus = add_union(greedy);
        patch(r.end, plus);
        patch(plus, r.start);
        uint32_t question = add_union(greedy);
        uint32_t e = add(kEmpty);
        patch(question, r.start);
        patch(question, e);
        patch(plus, e);
        return {question, e};
      }
      if (h.min == 1) {
        Ref r = c(sub);
        uint32_t u = add_union(greedy);
        patch(r.end, u);
        patch(u, r.start);
        return {r.start, u};
      }
      Ref prefix = exactly(sub, h.min - 1);
      Ref last = c(sub);
      uint32_t u = add_union(greedy);
      patch(prefix.end, last.start);
      patch(last.end, u);
      patch(u, last.start);
      return {prefix.start, u};
    }
    Ref prefix = exactly(sub, h.min);
    if (h.min == h.max) return prefix;
    uint32_t e = add(kEmpty);
    uint32_t prev_end = prefix.end;
    for (uint64_t i = h.min; i < h.max && ok; ++i) {
      uint32_t u = add_union(greedy);
      Ref r = c(sub);
      patch(prev_end, u);
      patch(u, r.start);
      patch(u, e);
      prev_end = r.end;
    }
    patch(prev_end, e);
    return {prefix.start, e};
  }

  struct BState {
    Op op = kEmpty;
    Look look = Look::Start;
    bool reverse = false;
    uint32_t next = kNone;
    std::vector<uint32_t> alts;
    CodeSet cls;
  };
  std::vector<BState> states;
};

std::unique_ptr<PikeVm> PikeVm::build(const Hir& h) {
  Builder b;
  Builder::Ref r = b.c(h);
  uint32_t m = b.add(kMatch);
  b.patch(r.end, m);
  if (!b.ok) return nullptr;
  std::unique_ptr<PikeVm> vm(new PikeVm());
  vm->states_.reserve(b.states.size());
  for (auto& s : b.states) {
    State st{};
    st.op = s.op;
    st.look = s.look;
    st.reverse = s.reverse;
    st.next = s.next;
    if (s.op == kChar) {
      st.a = static_cast<uint32_t>(vm->ranges_.size());
      for (const CpRange& cr : s.cls.ranges()) vm->ranges_.push_back(cr);
      st.b = static_cast<uint32_t>(vm->ranges_.size());
    } else if (s.op == kUnion) {
      if (s.reverse) std::reverse(s.alts.begin(), s.alts.end());
      st.a = static_cast<uint32_t>(vm->alts_.size());
      vm->alts_.insert(vm->alts_.end(), s.alts.begin(), s.alts.end());
      st.b = static_cast<uint32_t>(vm->alts_.size());
    }
    vm->states_.push_back(st);
  }
  vm->start_ = r.start;
  return vm;
}

PikeVm::~PikeVm() {
  for (Scratch* s : pool_) delete s;
}

// ------------------------------------------------------------ running

bool PikeVm::char_matches(const State& s, uint32_t c) const {
  const CpRange* lo = ranges_.data() + s.a;
  const CpRange* hi = ranges_.data() + s.b;
  if (hi - lo <= 8) {
    for (const CpRange* r = lo; r != hi; ++r) {
      if (c < r->lo) return false;
      if (c <= r->hi) return true;
    }
    return false;
  }
  const CpRange* it = std::upper_bound(
      lo, hi, c, [](uint32_t v, const CpRange& r) { return v < r.lo; });
  return it != lo && (it - 1)->hi >= c;
}

bool PikeVm::look_holds(Look l, const uint8_t* text, size_t len, size_t at) const {
  switch (l) {
    case Look::Start:
      return at == 0;
    case Look::End:
      return at == len;
    case Look::StartLF:
      return at == 0 || text[at - 1] == '\n';
    case Look::EndLF:
      return at == len || text[at] == '\n';
    case Look::StartCRLF:
      return at == 0 || text[at - 1] == '\n' ||
             (text[at - 1] == '\r' && (at == len || text[at] != '\n'));
    case Look::EndCRLF:
      return at == len || text[at] == '\r' ||
             (text[at] == '\n' && (at == 0 || text[at - 1] != '\r'));
    default:
      break;
  }
  bool before, after;
  bool ascii = l == Look::WordAscii || l == Look::WordAsciiNegate ||
               l == Look::WordStartAscii || l == Look::WordEndAscii ||
               l == Look::WordStartHalfAscii || l == Look::WordEndHalfAscii;
  if (ascii) {
    before = at > 0 && is_word_byte(text[at - 1]);
    after = at < len && is_word_byte(text[at]);
  } else {
    before = at > 0 && is_unicode_word_char(decode_before(text, at));
    size_t w;
    after = at < len && is_unicode_word_char(decode(text, len, at, &w));
  }
  switch (l) {
    case Look::WordAscii:
    case Look::WordUnicode:
      return before != after;
    case Look::WordAsciiNegate:
    case Look::WordUnicodeNegate:
      return before == after;
    case Look::WordStartAscii:
    case Look::WordStartUnicode:
      return !before && after;
    case Look::WordEndAscii:
    case Look::WordEndUnicode:
      return before && !after;
    case Look::WordStartHalfAscii:
    case Look::WordStartHalfUnicode:
      return !before;
    case Look::WordEndHalfAscii:
    case Look::WordEndHalfUnicode:
      return !after;
    default:
      return false;
  }
}

void PikeVm::closure(Scratch& sc, bool into_next, uint32_t sid,
                     const uint8_t* text, size_t len, size_t at,
                     size_t start) const {
  Scratch::Set& set = into_next ? sc.next : sc.curr;
  sc.stack.clear();
  sc.stack.push_back(sid);
  while (!sc.stack.empty()) {
    uint32_t id = sc.stack.back();
    sc.stack.pop_back();
    while (true) {
      if (!set.insert(id)) break;
      const State& s = states_[id];
      if (s.op == kChar || s.op == kMatch) {
        set.start[id] = start;
        break;
      }
      if (s.op == kEmpty) {
        if (s.next == kNone) break;
        id = s.next;
      } else if (s.op == kLook) {
        if (s.next == kNone || !look_holds(s.look, text, len, at)) break;
        id = s.next;
      } else {  // kUnion
        if (s.a == s.b) break;
        for (uint32_t k = s.b; k-- > s.a + 1;) sc.stack.push_back(alts_[k]);
        id = alts_[s.a];
      }
    }
  }
}

PikeVm::Scratch* PikeVm::acquire() const {
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (!pool_.empty()) {
      Scratch* s = pool_.back();
      pool_.pop_back();
      return s;
    }
  }
  // Only the first search of each concurrent thread allocates; running
  // out of memory then counts as no match rather than an exception.
  try {
    auto s = std::make_unique<Scratch>();
    s->curr.resize(states_.size());
    s->next.resize(states_.size());
    s->stack.reserve(alts_.size() + 1);  // the closure stack never grows past this
    return s.release();
  } catch (...) {
    return nullptr;
  }
}

void PikeVm::release(Scratch* s) const {
  std::lock_guard<std::mutex> lock(pool_mu_);
  pool_.push_back(s);
}

bool PikeVm::search(const uint8_t* text, size_t len, size_t from, bool anchored,
                    size_t* start, size_t* end) const {
  while (from < len && is_cont(text[from])) {
    if (anchored) return false;
    ++from;
  }
  if (from > len) return false;
  Scratch* sc = acquire();
  if (sc == nullptr) return false;
  sc->curr.n = 0;
  sc->next.n = 0;
  bool matched = false;
  size_t ms = 0, me = 0;
  size_t at = from;
  while (true) {
    if (sc->curr.n == 0 && (matched || (anchored && at > from))) break;
    if (!matched && (!anchored || at == from))
      closure(*sc, false, start_, text, len, at, at);
    size_t w = 1;
    uint32_t c = at < len ? decode(text, len, at, &w) : 0;
    for (uint32_t i = 0; i < sc->curr.n; ++i) {
      uint32_t id = sc->curr.dense[i];
      const State& s = states_[id];
      if (s.op == kMatch) {
        matched = true;
        ms = sc->curr.start[id];
        me = at;
        break;
      }
      if (s.op == kChar && at < len && s.next != kNone && char_matches(s, c))
        closure(*sc, true, s.next, text, len, at + w, sc->curr.start[id]);
    }
    if (at >= len) break;
    at += w;
    std::swap(sc->curr, sc->next);
    sc->next.n = 0;
  }
  release(sc);
  if (!matched) return false;
  *start = ms;
  *end = me;
  return true;
}

}  // namespace tsl::rx
