// Writes a translated pattern in RE2 syntax. Every flag is already resolved,
// so the output uses no flags except (?m:^) and (?m:$); every class is an
// explicit list of code point ranges; captures are not needed (only spans
// matter) and all groups are non-capturing.
//
// RE2 refuses counted repetitions above 1000 and nested counted repetitions
// whose counts multiply to more than 1000. Such repetitions are split into
// consecutive chunks: X{n} = X{c}X{c}..., X{n,m} = X{n}X{0,c}X{0,c}...,
// X{n,} = X{n}X*. For leftmost-first matching a chunked optional part
// prefers the same match as the single repetition: every path through the
// chunks has an equal path that fills the earlier chunks first, and those
// come first in priority order.
//
// RE2's parser turns a class that is exactly one ASCII letter's two cases
// ([Kk]) into a literal with its case-fold flag, and its alternation
// factoring mishandles such literals: it can merge `a` and folded `a` into
// one plain literal (`a|[Aa]` loses `A`), and when it merges literals into a
// class it adds the letter's whole Unicode fold orbit (`x|[Kk]` takes U+212A
// KELVIN SIGN). Inside an alternation such a class is therefore written as
// `(?:K|k)`: two plain literals, which RE2 merges into a class exactly.
// Outside any alternation the folded literal is harmless (RE2 compiles it to
// the two ASCII bytes) and keeps RE2's case-insensitive prefix search.
#include <algorithm>

#include "syntax.hpp"

namespace tsl::rx {

namespace {

constexpr uint64_t kMaxRepeat = 1000;

bool is_counted(const Hir& h) {
  if (h.max == kUnbounded) return h.min >= 2;
  return !(h.min == 0 && h.max == 1);
}

uint64_t count_of(const Hir& h) { return h.max == kUnbounded ? h.min : h.max; }

// Largest product of counted repetition counts along any nesting chain.
uint64_t need(const Hir& h) {
  uint64_t inner = 1;
  for (const auto& s : h.subs) inner = std::max(inner, need(*s));
  if (h.kind == HirKind::Repeat && is_counted(h)) {
    uint64_t m = count_of(h);
    if (m >= 2) {
      if (inner > UINT64_MAX / m) return UINT64_MAX;
      return inner * m;
    }
  }
  return inner;
}

void append_hex(std::string* out, uint32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out->append("\\x{");
  while (n > 0) out->push_back(buf[--n]);
  out->push_back('}');
}

void append_char(std::string* out, uint32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    out->push_back(static_cast<char>(c));
  } else {
    append_hex(out, c);
  }
}

// True for a class of exactly an ASCII upper-case letter and its lower case.
bool is_ascii_case_pair(const CodeSet& s) {
  const auto& r = s.ranges();
  return r.size() == 2 && r[0].lo == r[0].hi && r[1].lo == r[1].hi &&
         r[0].lo >= 'A' && r[0].lo <= 'Z' && r[1].lo == r[0].lo + ('a' - 'A');
}

void append_class(std::string* out, const CodeSet& s) {
  if (s.empty()) {
    out->append("[^\\x00-\\x{10FFFF}]");
    return;
  }
  out->push_back('[');
  for (const CpRange& r : s.ranges()) {
    append_char(out, r.lo);
    if (r.hi != r.lo) {
      out->push_back('-');
      append_char(out, r.hi);
    }
  }
  out->push_back(']');
}

class Emitter {
 public:
  explicit Emitter(bool substitutes) : substitutes_(substitutes) {}

  bool emit(const Hir& h, uint64_t budget, std::string* out) {
    switch (h.kind) {
      case HirKind::Empty:
        out->append("(?:)");
        return true;
      case HirKind::Literal:
        append_char(out, h.c);
        return true;
      case HirKind::Class:
        if (alt_depth_ > 0 && is_ascii_case_pair(h.cls)) {
          out->append("(?:");
          append_char(out, h.cls.ranges()[0].lo);
          out->push_back('|');
          append_char(out, h.cls.ranges()[1].lo);
          out->push_back(')');
        } else {
          append_class(out, h.cls);
        }
        return true;
      case HirKind::Look:
        return look(h.look, out);
      case HirKind::Concat:
        for (const auto& s : h.subs)
          if (!emit(*s, budget, out)) return false;
        return true;
      case HirKind::Alt: {
        out->append("(?:");
        ++alt_depth_;
        bool ok = true;
        for (size_t i = 0; ok && i < h.subs.size(); ++i) {
          if (i > 0) out->push_back('|');
          ok = emit(*h.subs[i], budget, out);
        }
        --alt_depth_;
        out->push_back(')');
        return ok;
      }
      case HirKind::Repeat:
        return repeat(h, budget, out);
    }
    return false;
  }

 private:
  bool look(Look l, std::string* out) {
    switch (l) {
      case Look::Start: out->append("\\A"); return true;
      case Look::End: out->append("\\z"); return true;
      case Look::StartLF: out->append("(?m:^)"); return true;
      case Look::EndLF: out->append("(?m:$)"); return true;
      case Look::WordAscii: out->append("\\b"); return true;
      case Look::WordAsciiNegate: out->append("\\B"); return true;
      default: break;
    }
    if (!substitutes_) return false;
    switch (l) {
      case Look::StartCRLF: out->append("(?m:^)"); return true;
      case Look::EndCRLF: out->append("(?m:$)"); return true;
      case Look::WordUnicode: out->append("\\b"); return true;
      case Look::WordUnicodeNegate: out->append("\\B"); return true;
      default: return false;
    }
  }

  static void append_count(std::string* out, uint64_t min, uint64_t max,
                           bool greedy) {
    out->push_back('{');
    out->append(std::to_string(min));
    if (max != min) {
      out->push_back(',');
      if (max != kUnbounded) out->append(std::to_string(max));
    }
    out->push_back('}');
    if (!greedy) out->push_back('?');
  }

  bool repeat(const Hir& h, uint64_t budget, std::string* out) {
    const Hir& sub = *h.subs[0];
    const char* lazy = h.greedy ? "" : "?";
    if (!is_counted(h)) {
      out->append("(?:");
      if (!emit(sub, budget, out)) return false;
      out->push_back(')');
      out->push_back(h.max == 1 ? '?' : h.min == 0 ? '*' : '+');
      out->append(lazy);
      return true;
    }
    uint64_t m = count_of(h);
    uint64_t q = need(sub);
    if (m <= kMaxRepeat && q <= budget / m) {
      out->append("(?:");
      if (!emit(sub, budget / m, out)) return false;
      out->push_back(')');
      append_count(out, h.min, h.max, h.greedy);
      return true;
    }
    uint64_t chunk = q <= budget ? std::min<uint64_t>(budget / q, kMaxRepeat) : 1;
    if (chunk == 0) chunk = 1;
    uint64_t sub_budget = chunk >= 2 ? budget / chunk : budget;
    std::string xs;
    if (!emit(sub, sub_budget, &xs)) return false;
    auto piece = [&](uint64_t k, bool optional) {
      out->append("(?:");
      out->append(xs);
      out->push_back(')');
      if (optional) {
        if (k == 1) {
          out->push_back('?');
        } else {
          append_count(out, 0, k, true);
        }
        out->append(lazy);
      } else if (k > 1) {
        append_count(out, k, k, true);
      }
    };
    for (uint64_t n = h.min; n > 0;) {
      uint64_t k = std::min(n, chunk);
      piece(k, false);
      n -= k;
    }
    if (h.max == kUnbounded) {
      out->append("(?:");
      out->append(xs);
      out->append(")*");
      out->append(lazy);
    } else {
      for (uint64_t n = h.max - h.min; n > 0;) {
        uint64_t k = std::min(n, chunk);
        piece(k, true);
        n -= k;
      }
    }
    return true;
  }

  bool substitutes_;
  int alt_depth_ = 0;  // alternations around the piece being written
};

uint64_t mul_sat(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t add_sat(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

uint64_t optional_weight(const Hir& h) {
  if (h.kind == HirKind::Repeat) {
    uint64_t sub = optional_weight(*h.subs[0]);
    if (h.max == kUnbounded) return add_sat(mul_sat(uint64_t{h.min} + 1, sub), 1);
    return add_sat(mul_sat(h.max, sub), h.max - h.min);
  }
  uint64_t n = 0;
  for (const auto& s : h.subs) n = add_sat(n, optional_weight(*s));
  return n;
}

bool emit_re2(const Hir& h, bool ascii_substitutes, std::string* out) {
  Emitter e(ascii_substitutes);
  return e.emit(h, kMaxRepeat, out);
}

}  // namespace tsl::rx
