// Positional elements (Empty, NoMatch, line and string markers) and
// rest_of_line.
#pragma once

#include "core.hpp"

namespace tsl {

class EmptyElement final : public Element {
 public:
  EmptyElement() : Element(ElementType::Empty, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput&, size_t pos) const override { out.succeed(pos); }
  MatchResult try_match_at(const uint8_t*, size_t, size_t pos) const override { return {true, pos}; }
};

class NoMatchElement final : public Element {
 public:
  NoMatchElement() : Element(ElementType::NoMatch, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput&, size_t pos) const override {
    out.fail_new("NoMatch will never match", pos);
  }
  MatchResult try_match_at(const uint8_t*, size_t, size_t pos) const override { return {false, pos}; }
};

class LineStartElement final : public Element {
 public:
  LineStartElement() : Element(ElementType::LineStart, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override {
    if (try_match_at(in.text, in.len, pos).matched) return out.succeed(pos);
    out.fail_new("Expected start of line", pos);
  }
  MatchResult try_match_at(const uint8_t* text, size_t, size_t pos) const override {
    return {pos == 0 || text[pos - 1] == 0x0A, pos};
  }
};

class LineEndElement final : public Element {
 public:
  LineEndElement() : Element(ElementType::LineEnd, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    if (pos == len) return {true, pos};
    if (text[pos] == 0x0A) return {true, pos + 1};
    return {false, pos};
  }
};

class StringStartElement final : public Element {
 public:
  StringStartElement() : Element(ElementType::StringStart, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput&, size_t pos) const override {
    if (pos == 0) return out.succeed(0);
    out.fail_new("Expected start of string", pos);
  }
  MatchResult try_match_at(const uint8_t*, size_t, size_t pos) const override {
    return {pos == 0, 0};
  }
};

class StringEndElement final : public Element {
 public:
  StringEndElement() : Element(ElementType::StringEnd, ElementKind::Normal, true) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override {
    if (pos == in.len) return out.succeed(pos);
    out.fail_new("Expected end of string", pos);
  }
  MatchResult try_match_at(const uint8_t*, size_t len, size_t pos) const override {
    return {pos == len, pos};
  }
};

// Offset of the first line feed at or after pos, or len.
size_t find_newline(const uint8_t* text, size_t len, size_t pos);

// The rest of the line. Tried at an offset inside a multi-byte character
// (a byte-stepping scan can do that) it does not match, since its text
// would not begin at a character boundary.
class RestOfLineElement final : public Element {
 public:
  RestOfLineElement() : Element(ElementType::RestOfLine, ElementKind::Normal, false) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    if (pos < len && is_continuation(text[pos])) return {false, pos};
    return {true, find_newline(text, len, pos)};
  }
};

}  // namespace tsl
