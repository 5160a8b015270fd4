// Gives a parsed pattern its meaning: resolves flags, evaluates every class
// (escapes, POSIX names, properties, nesting, set operations, case folding,
// negation) into explicit code point ranges, and maps assertions onto the
// kind of look-around they need.
#include <algorithm>

#include "syntax.hpp"

namespace tsl::rx {

namespace {

using HirPtr = std::unique_ptr<Hir>;

constexpr uint64_t kNoMatch = kNeverMatches;

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Lengths stay well below kNoMatch.
constexpr uint64_t kLenCap = uint64_t{1} << 60;
uint64_t len_add(uint64_t a, uint64_t b) { return std::min(sat_add(a, b), kLenCap); }
uint64_t len_mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kLenCap / b ? kLenCap : a * b;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

struct Flags {
  bool case_insensitive = false;
  bool multi_line = false;
  bool dot_all = false;
  bool swap_greed = false;
  bool unicode = true;
  bool crlf = false;

  void apply(const FlagChanges& f) {
    if (f.case_insensitive >= 0) case_insensitive = f.case_insensitive;
    if (f.multi_line >= 0) multi_line = f.multi_line;
    if (f.dot_all >= 0) dot_all = f.dot_all;
    if (f.swap_greed >= 0) swap_greed = f.swap_greed;
    if (f.unicode >= 0) unicode = f.unicode;
    if (f.crlf >= 0) crlf = f.crlf;
  }
};

CodeSet ascii_class(AsciiKind k) {
  CodeSet s;
  auto r = [&s](uint32_t lo, uint32_t hi) { s.add(lo, hi); };
  switch (k) {
    case AsciiKind::Alnum: r('0', '9'); r('A', 'Z'); r('a', 'z'); break;
    case AsciiKind::Alpha: r('A', 'Z'); r('a', 'z'); break;
    case AsciiKind::Ascii: r(0, 0x7F); break;
    case AsciiKind::Blank: r('\t', '\t'); r(' ', ' '); break;
    case AsciiKind::Cntrl: r(0, 0x1F); r(0x7F, 0x7F); break;
    case AsciiKind::Digit: r('0', '9'); break;
    case AsciiKind::Graph: r('!', '~'); break;
    case AsciiKind::Lower: r('a', 'z'); break;
    case AsciiKind::Print: r(' ', '~'); break;
    case AsciiKind::Punct: r('!', '/'); r(':', '@'); r('[', '`'); r('{', '~'); break;
    case AsciiKind::Space: r('\t', '\r'); r(' ', ' '); break;
    case AsciiKind::Upper: r('A', 'Z'); break;
    case AsciiKind::Word: r('0', '9'); r('A', 'Z'); r('_', '_'); r('a', 'z'); break;
    case AsciiKind::Xdigit: r('0', '9'); r('A', 'F'); r('a', 'f'); break;
  }
  s.canonicalize();
  return s;
}

CodeSet ascii_perl(PerlKind k) {
  switch (k) {
    case PerlKind::Digit: return ascii_class(AsciiKind::Digit);
    case PerlKind::Space: return ascii_class(AsciiKind::Space);
    case PerlKind::Word: return ascii_class(AsciiKind::Word);
  }
  return CodeSet();
}

class Translator {
 public:
  Translator(bool unicode, SyntaxError* err, TranslateFailure* failure)
      : err_(err), failure_(failure) {
    flags_.unicode = unicode;
  }

  HirPtr visit(const Ast& a) {
    switch (a.kind) {
      case AstKind::Empty:
        return make(HirKind::Empty);
      case AstKind::Flags:
        flags_.apply(a.flags);
        return make(HirKind::Empty);
      case AstKind::Literal:
        return literal(a);
      case AstKind::Dot:
        return dot(a);
      case AstKind::Assertion:
        return assertion(a);
      case AstKind::ClassUnicode: {
        CodeSet s;
        if (!unicode_class(a.query, a.span, &s)) return nullptr;
        return make_class(std::move(s));
      }
      case AstKind::ClassPerl: {
        CodeSet s;
        if (!perl_class(a.perl, a.negated, a.span, &s)) return nullptr;
        return make_class(std::move(s));
      }
      case AstKind::ClassBracketed: {
        CodeSet s;
        if (!eval_set(*a.cls, &s)) return nullptr;
        return make_class(std::move(s));
      }
      case AstKind::Repetition: {
        HirPtr sub = visit(*a.children[0]);
        if (!sub) return nullptr;
        bool greedy = a.greedy != flags_.swap_greed;
        if (a.min == 0 && a.max == 0) return make(HirKind::Empty);
        if (a.min == 1 && a.max == 1) return sub;
        HirPtr h = make(HirKind::Repeat);
        h->min = a.min;
        h->max = a.max;
        h->greedy = greedy;
        h->min_len = a.min == 0                 ? 0
                     : sub->min_len == kNoMatch ? kNoMatch
                                                : len_mul(sub->min_len, a.min);
        h->subs.push_back(std::move(sub));
        return h;
      }
      case AstKind::Group: {
        Flags saved = flags_;
        if (a.has_flags) flags_.apply(a.flags);
        HirPtr sub = visit(*a.children[0]);
        flags_ = saved;
        return sub;
      }
      case AstKind::Concat: {
        HirPtr h = make(HirKind::Concat);
        uint64_t len = 0;
        for (const auto& c : a.children) {
          HirPtr sub = visit(*c);
          if (!sub) return nullptr;
          if (len != kNoMatch)
            len = sub->min_len == kNoMatch ? kNoMatch : len_add(len, sub->min_len);
          if (sub->kind == HirKind::Empty) continue;
          h->subs.push_back(std::move(sub));
        }
        h->min_len = len;
        if (h->subs.empty()) return make(HirKind::Empty);
        if (h->subs.size() == 1) {
          HirPtr only = std::move(h->subs[0]);
          return only;
        }
        return h;
      }
      case AstKind::Alternation: {
        HirPtr h = make(HirKind::Alt);
        uint64_t len = kNoMatch;
        for (const auto& c : a.children) {
          HirPtr sub = visit(*c);
          if (!sub) return nullptr;
          len = std::min(len, sub->min_len);
          h->subs.push_back(std::move(sub));
        }
        h->min_len = len;
        return h;
      }
    }
    return nullptr;
  }

 private:
  HirPtr make(HirKind k) {
    auto h = std::make_unique<Hir>();
    h->kind = k;
    return h;
  }

  HirPtr make_class(CodeSet s) {
    s.remove_surrogates();
    if (s.is_single()) {
      HirPtr h = make(HirKind::Literal);
      h->c = s.ranges()[0].lo;
      h->min_len = utf8_len(h->c);
      return h;
    }
    HirPtr h = make(HirKind::Class);
    h->min_len = s.empty() ? kNoMatch : utf8_len(s.ranges()[0].lo);
    h->cls = std::move(s);
    return h;
  }

  bool fail(Span span, TranslateFailure kind, const char* message) {
    err_->span = span;
    err_->message = message;
    *failure_ = kind;
    return false;
  }

  bool invalid_utf8(Span span) {
    return fail(span, TranslateFailure::InvalidUtf8,
                "with Unicode mode off this could match bytes that are not "
                "UTF-8");
  }

  bool unicode_not_allowed(Span span) {
    return fail(span, TranslateFailure::UnicodeNotAllowed,
                "Unicode is not allowed here with Unicode mode off");
  }

  // The code point a literal stands for; a \xHH of 0x80 or more is a raw
  // byte when Unicode is off, which UTF-8 matching refuses.
  bool literal_char(uint32_t c, LitKind kind, Span span, uint32_t* out) {
    if (!flags_.unicode && kind == LitKind::HexByte && c > 0x7F)
      return invalid_utf8(span);
    *out = c;
    return true;
  }

  // A class member when the class is a byte class (Unicode off).
  bool class_byte(uint32_t c, LitKind kind, Span span, uint32_t* out) {
    if (!literal_char(c, kind, span, out)) return false;
    if (*out > 0x7F) return unicode_not_allowed(span);
    return true;
  }

  HirPtr literal(const Ast& a) {
    uint32_t c;
    if (!literal_char(a.c, a.lit, a.span, &c)) return nullptr;
    if (flags_.case_insensitive) {
      CodeSet s = CodeSet::single(c);
      if (flags_.unicode) {
        s.case_fold_unicode();
      } else if (c < 0x80) {
        s.case_fold_ascii();
      }
      return make_class(std::move(s));
    }
    HirPtr h = make(HirKind::Literal);
    h->c = c;
    h->min_len = utf8_len(c);
    return h;
  }

  HirPtr dot(const Ast& a) {
    if (!flags_.unicode) {
      invalid_utf8(a.span);
      return nullptr;
    }
    CodeSet s = CodeSet::all_chars();
    if (!flags_.dot_all) {
      CodeSet cut = CodeSet::single('\n');
      if (flags_.crlf) cut.union_with(CodeSet::single('\r'));
      s.difference(cut);
    }
    return make_class(std::move(s));
  }

  HirPtr assertion(const Ast& a) {
    bool u = flags_.unicode;
    Look l = Look::Start;
    switch (a.assertion) {
      case AssertKind::StartLine:
        l = !flags_.multi_line ? Look::Start
            : flags_.crlf      ? Look::StartCRLF
                               : Look::StartLF;
        break;
      case AssertKind::EndLine:
        l = !flags_.multi_line ? Look::End
            : flags_.crlf      ? Look::EndCRLF
                               : Look::EndLF;
        break;
      case AssertKind::StartText: l = Look::Start; break;
      case AssertKind::EndText: l = Look::End; break;
      case AssertKind::WordBoundary:
        l = u ? Look::WordUnicode : Look::WordAscii;
        break;
      case AssertKind::NotWordBoundary:
        l = u ? Look::WordUnicodeNegate : Look::WordAsciiNegate;
        break;
      case AssertKind::WordStart:
        l = u ? Look::WordStartUnicode : Look::WordStartAscii;
        break;
      case AssertKind::WordEnd:
        l = u ? Look::WordEndUnicode : Look::WordEndAscii;
        break;
      case AssertKind::WordStartHalf:
        l = u ? Look::WordStartHalfUnicode : Look::WordStartHalfAscii;
        break;
      case AssertKind::WordEndHalf:
        l = u ? Look::WordEndHalfUnicode : Look::WordEndHalfAscii;
        break;
    }
    HirPtr h = make(HirKind::Look);
    h->look = l;
    return h;
  }

  bool fold_and_negate(CodeSet* s, bool negated, Span span) {
    if (flags_.unicode) {
      if (flags_.case_insensitive) s->case_fold_unicode();
      if (negated) s->negate(kMaxCodePoint);
      return true;
    }
    if (flags_.case_insensitive) s->case_fold_ascii();
    if (negated) s->negate(0xFF);
    if (!s->is_ascii()) return invalid_utf8(span);
    return true;
  }

  bool unicode_class(const UnicodeQuery& q, Span span, CodeSet* out) {
    if (!flags_.unicode) return unicode_not_allowed(span);
    PropertyError e = unicode_property(q.name, q.has_value, q.value, out);
    if (e == PropertyError::PropertyNotFound)
      return fail(span, TranslateFailure::Other, "unknown Unicode property");
    if (e == PropertyError::PropertyValueNotFound)
      return fail(span, TranslateFailure::Other,
                  "unknown Unicode property value");
    if (flags_.case_insensitive) out->case_fold_unicode();
    if (q.negated) out->negate(kMaxCodePoint);
    return true;
  }

  bool perl_class(PerlKind k, bool negated, Span span, CodeSet* out) {
    if (flags_.unicode) {
      switch (k) {
        case PerlKind::Digit: *out = unicode_digit(); break;
        case PerlKind::Space: *out = unicode_space(); break;
        case PerlKind::Word: *out = unicode_word(); break;
      }
      if (negated) out->negate(kMaxCodePoint);
      return true;
    }
    *out = ascii_perl(k);
    if (negated) out->negate(0xFF);
    if (!out->is_ascii()) return invalid_utf8(span);
    return true;
  }

  bool eval_set(const ClassSet& s, CodeSet* out) {
    switch (s.kind) {
      case SetKind::Empty:
        *out = CodeSet();
        return true;
      case SetKind::Literal: {
        uint32_t c;
        if (flags_.unicode) {
          c = s.c;
        } else if (!class_byte(s.c, s.lit, s.span, &c)) {
          return false;
        }
        *out = CodeSet::single(c);
        return true;
      }
      case SetKind::Range: {
        uint32_t lo, hi;
        if (flags_.unicode) {
          lo = s.c;
          hi = s.c2;
        } else if (!class_byte(s.c, s.lit, s.span, &lo) ||
                   !class_byte(s.c2, s.lit2, s.span, &hi)) {
          return false;
        }
        *out = CodeSet::range(lo, hi);
        return true;
      }
      case SetKind::Ascii:
        *out = ascii_class(s.ascii);
        return fold_and_negate(out, s.negated, s.span);
      case SetKind::Unicode:
        return unicode_class(s.query, s.span, out);
      case SetKind::Perl:
        return perl_class(s.perl, s.negated, s.span, out);
      case SetKind::Bracketed:
        if (!eval_set(*s.items[0], out)) return false;
        return fold_and_negate(out, s.negated, s.span);
      case SetKind::Union: {
        CodeSet acc;
        for (const auto& item : s.items) {
          CodeSet part;
          if (!eval_set(*item, &part)) return false;
          for (const CpRange& r : part.ranges()) acc.add(r.lo, r.hi);
        }
        acc.canonicalize();
        *out = std::move(acc);
        return true;
      }
      case SetKind::BinaryOp: {
        CodeSet lhs, rhs;
        if (!eval_set(*s.items[0], &lhs) || !eval_set(*s.items[1], &rhs))
          return false;
        if (flags_.case_insensitive) {
          if (flags_.unicode) {
            lhs.case_fold_unicode();
            rhs.case_fold_unicode();
          } else {
            lhs.case_fold_ascii();
            rhs.case_fold_ascii();
          }
        }
        switch (s.op) {
          case SetOp::Intersection: lhs.intersect(rhs); break;
          case SetOp::Difference: lhs.difference(rhs); break;
          case SetOp::SymmetricDifference: lhs.symmetric_difference(rhs); break;
        }
        *out = std::move(lhs);
        return true;
      }
    }
    return false;
  }

  Flags flags_;
  SyntaxError* err_;
  TranslateFailure* failure_;
};

// ------------------------------------------------------------ size

// UTF-8 sequences of byte ranges that cover a code point range: how many
// and their total length.
void utf8_sequence_stats(uint32_t lo, uint32_t hi, uint64_t* count,
                         uint64_t* total) {
  static const uint32_t kBounds[] = {0x7F, 0x7FF, 0xFFFF, kMaxCodePoint};
  for (uint32_t b : kBounds) {
    if (lo <= b && hi > b) {
      utf8_sequence_stats(lo, b, count, total);
      utf8_sequence_stats(b + 1, hi, count, total);
      return;
    }
  }
  size_t n = utf8_len(lo);
  if (n == 1) {
    *count += 1;
    *total += 1;
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    uint32_t m = (1u << (6 * i)) - 1;
    if ((lo & ~m) != (hi & ~m)) {
      if ((lo & m) != 0) {
        utf8_sequence_stats(lo, lo | m, count, total);
        utf8_sequence_stats((lo | m) + 1, hi, count, total);
        return;
      }
      if ((hi & m) != m) {
        utf8_sequence_stats(lo, (hi & ~m) - 1, count, total);
        utf8_sequence_stats(hi & ~m, hi, count, total);
        return;
      }
    }
  }
  *count += 1;
  *total += n;
}

// Sizes in bytes of the states of the size model: a Thompson automaton over
// UTF-8 bytes.
constexpr uint64_t kStateBytes = 32;
constexpr uint64_t kTransitionBytes = 8;
constexpr uint64_t kUnionBytes = kStateBytes + 2 * 4;

uint64_t class_size(const CodeSet& s) {
  if (s.empty()) return kStateBytes;
  if (s.is_ascii()) {
    return s.ranges().size() == 1
               ? kStateBytes
               : kStateBytes + kTransitionBytes * s.ranges().size();
  }
  uint64_t count = 0, total = 0;
  for (const CpRange& r : s.ranges()) utf8_sequence_stats(r.lo, r.hi, &count, &total);
  return kStateBytes * (count + 1) + kTransitionBytes * total;
}

uint64_t size_of(const Hir& h) {
  switch (h.kind) {
    case HirKind::Empty:
    case HirKind::Look:
      return kStateBytes;
    case HirKind::Literal:
      return kStateBytes * utf8_len(h.c);
    case HirKind::Class:
      return class_size(h.cls);
    case HirKind::Concat: {
      uint64_t n = 0;
      for (const auto& s : h.subs) n = sat_add(n, size_of(*s));
      return n;
    }
    case HirKind::Alt: {
      uint64_t n = kStateBytes * 2 + 4 * h.subs.size();
      for (const auto& s : h.subs) n = sat_add(n, size_of(*s));
      return n;
    }
    case HirKind::Repeat: {
      uint64_t sub = size_of(*h.subs[0]);
      if (h.max == kUnbounded) {
        uint64_t copies = h.min == 0 ? 1 : h.min;
        return sat_add(sat_mul(sub, copies), 2 * kUnionBytes + kStateBytes);
      }
      uint64_t n = sat_mul(sub, h.min);
      uint64_t optional = h.max - h.min;
      n = sat_add(n, sat_mul(sat_add(sub, kUnionBytes), optional));
      return sat_add(n, kStateBytes);
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<Hir> translate(const Ast& ast, bool unicode, SyntaxError* err,
                               TranslateFailure* failure) {
  *failure = TranslateFailure::None;
  Translator t(unicode, err, failure);
  HirPtr h = t.visit(ast);
  if (!h && *failure == TranslateFailure::None) *failure = TranslateFailure::Other;
  return h;
}

bool look_needs_own_engine(Look look) {
  switch (look) {
    case Look::Start:
    case Look::End:
    case Look::StartLF:
    case Look::EndLF:
    case Look::WordAscii:
    case Look::WordAsciiNegate:
      return false;
    default:
      return true;
  }
}

bool hir_needs_own_engine(const Hir& h) {
  if (h.kind == HirKind::Look) return look_needs_own_engine(h.look);
  for (const auto& s : h.subs)
    if (hir_needs_own_engine(*s)) return true;
  return false;
}

uint64_t estimate_size(const Hir& h) { return size_of(h); }

// ------------------------------------------------------------ errors

namespace {

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string format_error(std::string_view pattern, const SyntaxError& e) {
  size_t start = std::min<size_t>(e.span.start, pattern.size());
  size_t end = std::min<size_t>(std::max(e.span.end, e.span.start), pattern.size());
  std::string out = "regex parse error:\n";
  // Split into lines; carets go under the line holding the span start.
  size_t line_start = 0;
  bool multi = pattern.find('\n') != std::string_view::npos;
  size_t line_no = 1;
  while (true) {
    size_t nl = pattern.find('\n', line_start);
    size_t line_end = nl == std::string_view::npos ? pattern.size() : nl;
    std::string_view line = pattern.substr(line_start, line_end - line_start);
    std::string prefix = "    ";
    if (multi) {
      std::string num = std::to_string(line_no);
      prefix = std::string(num.size() < 4 ? 4 - num.size() : 0, ' ') + num + ": ";
    }
    out += prefix;
    out.append(line.data(), line.size());
    out += '\n';
    if (start != SIZE_MAX && start >= line_start && start <= line_end) {
      size_t col = char_count(pattern.substr(line_start, start - line_start));
      size_t span_end = std::min(end, line_end);
      size_t width =
          span_end > start ? char_count(pattern.substr(start, span_end - start)) : 0;
      if (width == 0) width = 1;
      out += std::string(prefix.size() + col, ' ');
      out += std::string(width, '^');
      out += '\n';
      start = SIZE_MAX;  // carets only once
    }
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
    ++line_no;
  }
  out += "error: ";
  out += e.message;
  return out;
}

}  // namespace tsl::rx
