// Fixed-text leaf elements: Literal, Keyword, the caseless variants, Char.
#pragma once

#include <string>
#include <vector>

#include "core.hpp"
#include "tables.hpp"

namespace tsl {

class LiteralElement final : public Element {
 public:
  explicit LiteralElement(std::string_view s);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t m = match_text.size();
    if (m == 0) return {true, pos};
    if (pos + m > len || text[pos] != first_byte) return {false, pos};
    if (m > 1 && std::memcmp(text + pos + 1, match_text.data() + 1, m - 1) != 0) return {false, pos};
    return {true, pos + m};
  }

  TokenList cached_tokens;
  std::string match_text;
  TextRef message;
  uint8_t first_byte = 0;
};

class KeywordElement final : public Element {
 public:
  explicit KeywordElement(std::string_view s);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t m = match_len;
    if (m == 0) return {pos == len || !kIdentifierBytes[text[pos]], pos};
    if (pos + m > len || text[pos] != first_byte) return {false, pos};
    if (m > 1 && std::memcmp(text + pos + 1, match_text.data() + 1, m - 1) != 0) return {false, pos};
    if (pos + m < len && kIdentifierBytes[text[pos + m]]) return {false, pos};
    return {true, pos + m};
  }

  TokenList cached_tokens;
  std::string match_text;
  TextRef message;
  size_t match_len = 0;
  uint8_t first_byte = 0;
};

inline uint8_t ascii_fold(uint8_t b) { return (b >= 'A' && b <= 'Z') ? b + 0x20 : b; }

inline bool caseless_equal(const uint8_t* text, const std::string& lowered) {
  for (size_t i = 0; i < lowered.size(); ++i)
    if (ascii_fold(text[i]) != static_cast<uint8_t>(lowered[i])) return false;
  return true;
}

class CaselessLiteralElement final : public Element {
 public:
  explicit CaselessLiteralElement(std::string_view s);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t m = lowered.size();
    if (pos + m > len || !caseless_equal(text + pos, lowered)) return {false, pos};
    return {true, pos + m};
  }

  TokenList cached_tokens;
  std::string lowered;
  TextRef message;
};

class CaselessKeywordElement final : public Element {
 public:
  explicit CaselessKeywordElement(std::string_view s);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t m = match_len;
    if (pos + m > len || !caseless_equal(text + pos, lowered)) return {false, pos};
    if (pos + m < len && kIdentifierBytes[text[pos + m]]) return {false, pos};
    return {true, pos + m};
  }

  TokenList cached_tokens;
  std::string lowered;
  TextRef message;
  size_t match_len = 0;
};

// One character out of a set. ASCII members sit in a byte table; members
// from U+0080 up are matched as whole characters (never a single byte of a
// multi-byte character), so no match starts or ends inside a character.
class CharElement final : public Element {
 public:
  explicit CharElement(std::string_view s);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    if (pos >= len) return {false, pos};
    uint8_t b = text[pos];
    if (b < 0x80) return {member_bytes[b], pos + 1};
    return match_wide(text, len, pos);
  }
  bool ascii_only() const { return wide_members.empty(); }
  bool has_wide(uint32_t cp) const;

  ByteTable member_bytes;               // ASCII members
  std::vector<uint32_t> wide_members;   // sorted code points from U+0080 up
  TextRef message;

 private:
  MatchResult match_wide(const uint8_t* text, size_t len, size_t pos) const;
};

// Counting scan of the keyword test (non-overlapping, offset len never tried).
size_t keyword_count(const KeywordElement& k, const uint8_t* text, size_t len);

}  // namespace tsl
