#include "positional.hpp"

#include <cstring>

namespace tsl {

size_t find_newline(const uint8_t* text, size_t len, size_t pos) {
  if (pos >= len) return len;
  const void* hit = std::memchr(text + pos, 0x0A, len - pos);
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - text) : len;
}

void LineEndElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail_new("Expected end of line", pos);
  out.tokens.push_back(Token(TextRef::copy_of("\n")));
  out.succeed(r.end);
}

void RestOfLineElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  if (pos < in.len && is_continuation(in.text[pos]))
    return out.fail_new("Expected rest of line at a character boundary", pos);
  size_t nl = find_newline(in.text, in.len, pos);
  out.tokens.push_back(Token(TextRef::copy_of(
      std::string_view(reinterpret_cast<const char*>(in.text) + pos, nl - pos))));
  out.succeed(nl);
}

}  // namespace tsl
