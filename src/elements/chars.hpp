// Variable-length leaf elements: Word, Regex, QuotedString.
#pragma once

#include <memory>
#include <string>

#include "core.hpp"
#include "regex/compiled.hpp"
#include "tables.hpp"

namespace tsl {

// A run of characters: the first from init_set, the rest from body_set.
// Members are code points below 256. Sets of ASCII members are tested byte
// by byte; when a set holds members from U+0080 up the run is read
// character by character, so a word never starts or ends inside a
// multi-byte character.
class WordElement final : public Element {
 public:
  WordElement(std::string_view init_chars, const std::string_view* body_chars);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    if (ascii_only) {
      if (pos >= len || !init_set.has(text[pos])) return {false, pos};
      size_t q = pos + 1;
      while (q < len && body_set.has(text[q])) ++q;
      return {true, q};
    }
    return match_wide(text, len, pos);
  }
  // End of the body run from q (ASCII-only sets).
  size_t body_end(const uint8_t* text, size_t len, size_t q) const {
    while (q < len && body_set.has(text[q])) ++q;
    return q;
  }

  TextRef message;
  ByteSet init_set;
  ByteSet body_set;
  bool ascii_only = true;  // neither set has a member from U+0080 up

 private:
  MatchResult match_wide(const uint8_t* text, size_t len, size_t pos) const;
};

enum class RegexFastPath : uint8_t { WhitespaceRun, SingleByteClass, FullRegex };

class RegexElement final : public Element {
 public:
  // Returns nullptr and sets *error when the pattern does not compile.
  static RegexElement* build(std::string_view pattern, std::string* error);

  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    switch (fast_path) {
      case RegexFastPath::WhitespaceRun: {
        if (pos >= len || !is_regex_space(text[pos])) return {false, pos};
        size_t q = pos + 1;
        while (q < len && is_regex_space(text[q])) ++q;
        return {true, q};
      }
      case RegexFastPath::SingleByteClass:
        if (pos < len && byte_class.has(text[pos])) return {true, pos + 1};
        return {false, pos};
      case RegexFastPath::FullRegex:
        break;
    }
    size_t end;
    if (!compiled->match_at(text, len, pos, &end)) return {false, pos};
    return {true, end};
  }
  static bool is_regex_space(uint8_t b) { return b == 0x20 || (b >= 0x09 && b <= 0x0D); }

  RegexFastPath fast_path = RegexFastPath::FullRegex;
  ByteSet byte_class;
  std::unique_ptr<rx::CompiledRegex> compiled;  // anchored and unanchored forms
  TextRef message;

 private:
  RegexElement() : Element(ElementType::Regex, ElementKind::Normal, true) {}
};

// Text between two quote characters with an optional escape character.
// The quote and escape are the first character of their argument (a whole
// character, so a non-ASCII one never cuts a text inside a character).
class QuotedStringElement final : public Element {
 public:
  QuotedStringElement(std::string_view quote_char, const std::string_view* esc_char,
                      bool multiline, bool unquote);
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t close;
    if (!scan(text, len, pos, &close)) return {false, pos};
    return {true, close + quote.size()};
  }
  // Finds the closing quote of a string opened at pos.
  bool scan(const uint8_t* text, size_t len, size_t pos, size_t* close) const;

  TextRef message;
  std::string quote;   // first character of quote_char, '"' when empty
  std::string escape;  // first character of esc_char; empty: no escape
  bool multiline = false;
  bool unquote = true;
};

}  // namespace tsl
