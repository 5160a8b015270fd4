// A compiled Regex pattern: the parsed dialect pattern lowered onto RE2
// (or onto the small fallback engine for constructs RE2 cannot express).
//
// Thread safety: a CompiledRegex is immutable after compile() and may be
// searched from any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tsl::rx {

class CompiledRegex {
 public:
  virtual ~CompiledRegex() = default;

  // Compiles `pattern` (UTF-8). On failure returns nullptr and stores the
  // error text (raised by the caller as ValueError) in *error.
  static std::unique_ptr<CompiledRegex> compile(std::string_view pattern,
                                                std::string* error);

  // The same, running every pattern on the built-in matcher (and never on
  // RE2); for testing the matcher against the recorded dialect behaviour.
  static std::unique_ptr<CompiledRegex> compile_on_fallback_engine(
      std::string_view pattern, std::string* error);

  // Anchored match of the pattern against text[pos, len) taken as if it
  // were the whole text ("^", "\A" hold at pos; a word boundary at pos sees
  // nothing before it). On a match stores the absolute end offset in *end.
  // pos may lie inside a multi-byte character: then there is no match.
  virtual bool match_at(const uint8_t* text, size_t len, size_t pos,
                        size_t* end) const = 0;

  // Leftmost-first unanchored search of the whole text for a match that
  // starts at or after `from` (the text before `from` is context for
  // assertions). Stores absolute offsets in *start and *end. A match never
  // ends inside a multi-byte character: an empty match there is passed
  // over and the search goes on one byte further.
  virtual bool find(const uint8_t* text, size_t len, size_t from,
                    size_t* start, size_t* end) const = 0;

  // The searcher to use for a scan of this whole text: the regex itself,
  // or an exact stand-in that is faster on this text.
  virtual const CompiledRegex& scan_searcher(const uint8_t* text,
                                             size_t len) const {
    (void)text;
    (void)len;
    return *this;
  }

  // Match iteration over the whole text (see MatchIterator): calls
  // on_match(start, end) for each match in order and returns the count.
  template <class F>
  size_t for_each_match(const uint8_t* text, size_t len, F&& on_match) const;

  // The number of matches the iteration reports.
  size_t count_matches(const uint8_t* text, size_t len) const;

  // True when the pattern fell back to Unicode mode (it could not be
  // compiled with Unicode classes off).
  bool unicode_mode() const { return unicode_mode_; }
  // True when the pattern runs on the built-in matcher instead of RE2.
  bool uses_fallback_engine() const { return fallback_engine_; }

 protected:
  bool unicode_mode_ = false;
  bool fallback_engine_ = false;
};

// The successive non-overlapping matches of a pattern in a text: each
// search begins where the previous match ended; an empty match that ends
// where the previous match ended is not reported and the search goes on one
// byte further (a match never ends inside a character, so in effect one
// character further); every other empty match is reported, one at the end
// of the text included. Allocates nothing.
class MatchIterator {
 public:
  MatchIterator(const CompiledRegex& re, const uint8_t* text, size_t len)
      : re_(&re.scan_searcher(text, len)), text_(text), len_(len) {}

  bool next(size_t* start, size_t* end) {
    if (done_) return false;
    size_t s, e;
    if (!re_->find(text_, len_, pos_, &s, &e)) {
      done_ = true;
      return false;
    }
    if (s == e && have_last_ && e == last_end_) {
      if (pos_ >= len_ || !re_->find(text_, len_, pos_ + 1, &s, &e)) {
        done_ = true;
        return false;
      }
    }
    pos_ = e;
    last_end_ = e;
    have_last_ = true;
    *start = s;
    *end = e;
    return true;
  }

 private:
  const CompiledRegex* re_;
  const uint8_t* text_;
  size_t len_;
  size_t pos_ = 0;
  size_t last_end_ = 0;
  bool have_last_ = false;
  bool done_ = false;
};

template <class F>
size_t CompiledRegex::for_each_match(const uint8_t* text, size_t len,
                                     F&& on_match) const {
  MatchIterator it(*this, text, len);
  size_t n = 0, s, e;
  while (it.next(&s, &e)) {
    ++n;
    on_match(s, e);
  }
  return n;
}

inline size_t CompiledRegex::count_matches(const uint8_t* text,
                                           size_t len) const {
  MatchIterator it(*this, text, len);
  size_t n = 0, s, e;
  while (it.next(&s, &e)) ++n;
  return n;
}

}  // namespace tsl::rx
