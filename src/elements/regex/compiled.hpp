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

  // Anchored match of the pattern against text[pos, len) taken as if it
  // were the whole text ("^", "\A" hold at pos; a word boundary at pos sees
  // nothing before it). On a match stores the absolute end offset in *end.
  // pos may lie inside a multi-byte character: then there is no match.
  virtual bool match_at(const uint8_t* text, size_t len, size_t pos,
                        size_t* end) const = 0;

  // Leftmost-first unanchored search of the whole text for a match that
  // starts at or after `from` (the text before `from` is context for
  // assertions). Stores absolute offsets in *start and *end.
  virtual bool find(const uint8_t* text, size_t len, size_t from,
                    size_t* start, size_t* end) const = 0;
};

}  // namespace tsl::rx
