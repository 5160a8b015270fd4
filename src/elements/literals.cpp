#include "literals.hpp"

#include <algorithm>

namespace tsl {

namespace {
ByteTable make_identifier_bytes() {
  ByteTable t;
  for (int c = '0'; c <= '9'; ++c) t.set(c);
  for (int c = 'A'; c <= 'Z'; ++c) t.set(c);
  for (int c = 'a'; c <= 'z'; ++c) t.set(c);
  t.set('_');
  return t;
}

TextRef format_message(std::string_view prefix, std::string_view s, std::string_view suffix) {
  std::string m;
  m.reserve(prefix.size() + s.size() + suffix.size());
  m.append(prefix).append(s).append(suffix);
  return TextRef::copy_of(m);
}

TokenList one_text(std::string_view s) {
  TokenList l;
  l.push_back(Token(TextRef::copy_of(s)));
  return l;
}

std::string fold_copy(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(ascii_fold(static_cast<uint8_t>(c)));
  return r;
}
}  // namespace

const ByteTable kIdentifierBytes = make_identifier_bytes();

// --- Literal

LiteralElement::LiteralElement(std::string_view s)
    : Element(ElementType::Literal, ElementKind::Normal, true),
      cached_tokens(one_text(s)),
      match_text(s),
      message(format_message("Expected '", s, "'")),
      first_byte(s.empty() ? 0 : static_cast<uint8_t>(s[0])) {}

void LiteralElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens = cached_tokens.clone();
  out.succeed(r.end);
}

// --- Keyword

KeywordElement::KeywordElement(std::string_view s)
    : Element(ElementType::Keyword, ElementKind::Normal, true),
      cached_tokens(one_text(s)),
      match_text(s),
      message(format_message("Expected keyword '", s, "'")),
      match_len(s.size()),
      first_byte(s.empty() ? 0 : static_cast<uint8_t>(s[0])) {}

void KeywordElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens = cached_tokens.clone();
  out.succeed(r.end);
}

size_t keyword_count(const KeywordElement& k, const uint8_t* text, size_t len) {
  size_t count = 0, p = 0, m = k.match_len;
  while (p < len) {
    if (k.try_match_at(text, len, p).matched) {
      ++count;
      p = std::max(p + 1, p + m);
    } else {
      ++p;
    }
  }
  return count;
}

// --- Caseless

CaselessLiteralElement::CaselessLiteralElement(std::string_view s)
    : Element(ElementType::CaselessLiteral, ElementKind::Normal, true),
      cached_tokens(one_text(s)),
      lowered(fold_copy(s)),
      message(format_message("Expected '", s, "' (caseless)")) {}

void CaselessLiteralElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens = cached_tokens.clone();
  out.succeed(r.end);
}

CaselessKeywordElement::CaselessKeywordElement(std::string_view s)
    : Element(ElementType::CaselessKeyword, ElementKind::Normal, true),
      cached_tokens(one_text(s)),
      lowered(fold_copy(s)),
      message(format_message("Expected keyword '", s, "' (caseless)")),
      match_len(s.size()) {}

void CaselessKeywordElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens = cached_tokens.clone();
  out.succeed(r.end);
}

// --- Char

CharElement::CharElement(std::string_view s)
    : Element(ElementType::Char, ElementKind::Normal, true),
      message(format_message("Expected one of '", s, "'")) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    uint32_t cp = utf8_decode(p, s.size(), i, &n);
    if (cp < 0x80) member_bytes.set(static_cast<uint8_t>(cp));
    else wide_members.push_back(cp);
    i += n;
  }
  std::sort(wide_members.begin(), wide_members.end());
  wide_members.erase(std::unique(wide_members.begin(), wide_members.end()), wide_members.end());
}

bool CharElement::has_wide(uint32_t cp) const {
  return std::binary_search(wide_members.begin(), wide_members.end(), cp);
}

MatchResult CharElement::match_wide(const uint8_t* text, size_t len, size_t pos) const {
  if (wide_members.empty() || is_continuation(text[pos])) return {false, pos};
  size_t n;
  uint32_t cp = utf8_decode(text, len, pos, &n);
  return {has_wide(cp), pos + n};
}

void CharElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens.push_back(Token(TextRef::copy_of(
      std::string_view(reinterpret_cast<const char*>(in.text) + pos, r.end - pos))));
  out.succeed(r.end);
}

}  // namespace tsl
