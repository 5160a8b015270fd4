// Compile pipeline of a Regex pattern:
//  1. parse the pattern on its own (a complete, balanced pattern) and check
//     the nesting limit as if it were wrapped as "^(?:P)";
//  2. give it its meaning with Unicode classes off; if that fails (a
//     construct that could match non-UTF-8 bytes or needs Unicode, or the
//     size limit), again with Unicode classes on, whose error is reported
//     when that fails too;
//  3. run it on RE2 when RE2 can express every construct, else on the
//     built-in Pike VM (with an RE2 stand-in for whole-text scans of texts
//     on which the two agree).
// Anchoring is applied to the parsed pattern (RE2::ANCHOR_START on the
// searched slice), never by pasting text.
#include "compiled.hpp"

#include <re2/re2.h>

#include "pikevm.hpp"
#include "syntax.hpp"

namespace tsl::rx {
namespace {

inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// RE2 with a memory budget that fits the program: large counted
// repetitions need more than the default, and the DFA needs room for a
// useful number of states of a large program.
std::unique_ptr<RE2> build_re2(const std::string& source) {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingUTF8);
  opts.set_longest_match(false);
  opts.set_log_errors(false);
  opts.set_never_capture(true);
  opts.set_case_sensitive(true);
  int64_t mem = int64_t{8} << 20;
  constexpr int64_t kMaxMem = int64_t{2} << 30;
  std::unique_ptr<RE2> re;
  while (true) {
    opts.set_max_mem(mem);
    re = std::make_unique<RE2>(source, opts);
    if (re->ok()) break;
    if (re->error_code() != RE2::ErrorPatternTooLarge || mem >= kMaxMem)
      return nullptr;
    mem *= 4;
  }
  int64_t insts = re->ProgramSize();
  int64_t wanted = insts * 1300 + (int64_t{1} << 20);
  if (wanted > mem) {
    opts.set_max_mem(std::min(wanted, kMaxMem));
    auto bigger = std::make_unique<RE2>(source, opts);
    if (bigger->ok()) re = std::move(bigger);
  }
  return re;
}

bool re2_find(const RE2& re, const uint8_t* text, size_t len, size_t from,
              size_t* start, size_t* end) {
  re2::StringPiece all(reinterpret_cast<const char*>(text), len);
  while (from <= len) {
    re2::StringPiece m;
    if (!re.Match(all, from, len, RE2::UNANCHORED, &m, 1)) return false;
    size_t s = static_cast<size_t>(m.data() - all.data());
    size_t e = s + m.size();
    if (e == len || !is_cont(text[e])) {
      *start = s;
      *end = e;
      return true;
    }
    // An empty match between the bytes of a character (ASCII \B) is
    // not a match; look again one byte further.
    from = s + 1;
  }
  return false;
}

bool re2_match_at(const RE2& re, const uint8_t* text, size_t len, size_t pos,
                  size_t* end) {
  if (pos > len || (pos < len && is_cont(text[pos]))) return false;
  re2::StringPiece sub(reinterpret_cast<const char*>(text) + pos, len - pos);
  re2::StringPiece m;
  if (!re.Match(sub, 0, sub.size(), RE2::ANCHOR_START, &m, 1)) return false;
  *end = pos + m.size();
  return true;
}

class Re2Regex final : public CompiledRegex {
 public:
  Re2Regex(std::unique_ptr<RE2> re, bool unicode) : re_(std::move(re)) {
    unicode_mode_ = unicode;
  }

  bool match_at(const uint8_t* text, size_t len, size_t pos,
                size_t* end) const override {
    return re2_match_at(*re_, text, len, pos, end);
  }

  bool find(const uint8_t* text, size_t len, size_t from, size_t* start,
            size_t* end) const override {
    return re2_find(*re_, text, len, from, start, end);
  }

 private:
  std::unique_ptr<RE2> re_;
};

class VmRegex final : public CompiledRegex {
 public:
  // `stand_in` (may be null) gives the same answers on texts that are pure
  // ASCII and hold no carriage return.
  VmRegex(std::unique_ptr<PikeVm> vm, std::unique_ptr<Re2Regex> stand_in,
          bool unicode)
      : vm_(std::move(vm)), stand_in_(std::move(stand_in)) {
    unicode_mode_ = unicode;
    fallback_engine_ = true;
  }

  bool match_at(const uint8_t* text, size_t len, size_t pos,
                size_t* end) const override {
    if (pos > len || (pos < len && is_cont(text[pos]))) return false;
    size_t s, e;
    if (!vm_->search(text + pos, len - pos, 0, true, &s, &e)) return false;
    *end = pos + e;
    return true;
  }

  bool find(const uint8_t* text, size_t len, size_t from, size_t* start,
            size_t* end) const override {
    return vm_->search(text, len, from, false, start, end);
  }

  const CompiledRegex& scan_searcher(const uint8_t* text,
                                     size_t len) const override {
    if (!stand_in_) return *this;
    for (size_t i = 0; i < len; ++i)
      if (text[i] >= 0x80 || text[i] == '\r') return *this;
    return *stand_in_;
  }

 private:
  std::unique_ptr<PikeVm> vm_;
  std::unique_ptr<Re2Regex> stand_in_;
};

// Patterns that are one ASCII class repeated greedily at least `min`
// times with no upper bound ("\d+", "[A-Za-z]{2,}") match maximal runs of
// member bytes; a table scan finds them without entering a regex engine.
// The leftmost-first match is the first run of at least `min` members,
// taken whole; no such run can start or end inside a multi-byte character.
class ClassRunRegex final : public CompiledRegex {
 public:
  ClassRunRegex(const CodeSet& cls, uint32_t min, bool unicode) : min_(min) {
    unicode_mode_ = unicode;
    for (const CpRange& r : cls.ranges())
      for (uint32_t c = r.lo; c <= r.hi; ++c) member_[c] = 1;
  }

  // Recognises the pattern shape; returns nullptr for any other pattern.
  static std::unique_ptr<ClassRunRegex> recognise(const Hir& hir, bool unicode) {
    const Hir* h = &hir;
    while (h->kind == HirKind::Concat && h->subs.size() == 1) h = h->subs[0].get();
    if (h->kind != HirKind::Repeat || !h->greedy || h->max != kUnbounded || h->min == 0 ||
        h->subs.size() != 1)
      return nullptr;
    const Hir* c = h->subs[0].get();
    if (c->kind != HirKind::Class || c->cls.empty() || !c->cls.is_ascii()) return nullptr;
    return std::make_unique<ClassRunRegex>(c->cls, h->min, unicode);
  }

  bool match_at(const uint8_t* text, size_t len, size_t pos, size_t* end) const override {
    size_t e = run_end(text, len, pos);
    if (e - pos < min_) return false;
    *end = e;
    return true;
  }

  bool find(const uint8_t* text, size_t len, size_t from, size_t* start,
            size_t* end) const override {
    size_t p = from;
    while (p < len) {
      while (p < len && !member_[text[p]]) ++p;
      if (p >= len) return false;
      size_t e = run_end(text, len, p);
      if (e - p >= min_) {
        *start = p;
        *end = e;
        return true;
      }
      p = e;
    }
    return false;
  }

 private:
  size_t run_end(const uint8_t* text, size_t len, size_t p) const {
    while (p < len && member_[text[p]]) ++p;
    return p;
  }

  uint32_t min_;
  uint8_t member_[256] = {};
};

std::unique_ptr<CompiledRegex> build(const Hir& hir, bool unicode,
                                     bool force_vm) {
  if (!force_vm) {
    if (auto run = ClassRunRegex::recognise(hir, unicode)) return run;
  }
  std::string source;
  bool re2_friendly =
      !force_vm && optional_weight(hir) <= kMaxRe2OptionalWeight;
  if (re2_friendly && !hir_needs_own_engine(hir) && emit_re2(hir, false, &source)) {
    if (auto re = build_re2(source))
      return std::make_unique<Re2Regex>(std::move(re), unicode);
    // RE2 refused what it should express; the VM runs every pattern.
  }
  std::unique_ptr<PikeVm> vm = PikeVm::build(hir);
  if (!vm) return nullptr;
  std::unique_ptr<Re2Regex> stand_in;
  source.clear();
  if (re2_friendly && emit_re2(hir, true, &source)) {
    if (auto re = build_re2(source))
      stand_in = std::make_unique<Re2Regex>(std::move(re), unicode);
  }
  return std::make_unique<VmRegex>(std::move(vm), std::move(stand_in), unicode);
}

// Offset of the first byte that is not part of well-formed UTF-8, or the
// size when there is none.
size_t first_invalid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      min = 0x10000;
    } else {
      return i;
    }
    if (i + n > s.size()) return i;
    uint32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
      uint8_t cb = static_cast<uint8_t>(s[i + k]);
      if (!is_cont(cb)) return i;
      c = (c << 6) | (cb & 0x3F);
    }
    if (c < min || c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) return i;
    i += n;
  }
  return s.size();
}

std::unique_ptr<CompiledRegex> compile_impl(std::string_view pattern,
                                           std::string* error, bool force_vm) {
  SyntaxError err;
  size_t bad = first_invalid_utf8(pattern);
  if (bad != pattern.size()) {
    err.span = Span{static_cast<uint32_t>(bad), static_cast<uint32_t>(bad + 1)};
    err.message = "the pattern is not valid UTF-8";
    *error = "regex parse error:\nerror: " + err.message;
    return nullptr;
  }
  std::unique_ptr<Ast> ast = parse_pattern(pattern, &err);
  if (!ast) {
    *error = format_error(pattern, err);
    return nullptr;
  }
  const Span whole{0, static_cast<uint32_t>(pattern.size())};
  const std::string size_message =
      "the compiled pattern would exceed the size limit of " +
      std::to_string(kSizeLimit) + " bytes";
  std::unique_ptr<Hir> hir;
  bool unicode = false;
  for (int attempt = 0; attempt < 2 && !hir; ++attempt) {
    unicode = attempt == 1;
    TranslateFailure failure;
    err = SyntaxError();
    hir = translate(*ast, unicode, &err, &failure);
    if (hir && estimate_size(*hir) > kSizeLimit) {
      hir.reset();
      err.span = whole;
      err.message = size_message;
    }
  }
  if (!hir) {
    *error = format_error(pattern, err);
    return nullptr;
  }
  std::unique_ptr<CompiledRegex> re = build(*hir, unicode, force_vm);
  if (!re) {
    err.span = whole;
    err.message = size_message;
    *error = format_error(pattern, err);
  }
  return re;
}

// No exception leaves compile(): running out of memory is reported as a
// compile error.
std::unique_ptr<CompiledRegex> compile_guarded(std::string_view pattern,
                                               std::string* error,
                                               bool force_vm) {
  try {
    return compile_impl(pattern, error, force_vm);
  } catch (...) {
  }
  try {
    *error = "regex parse error:\nerror: out of memory while compiling the pattern";
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<CompiledRegex> CompiledRegex::compile(std::string_view pattern,
                                                      std::string* error) {
  return compile_guarded(pattern, error, false);
}

std::unique_ptr<CompiledRegex> CompiledRegex::compile_on_fallback_engine(
    std::string_view pattern, std::string* error) {
  return compile_guarded(pattern, error, true);
}

}  // namespace tsl::rx
