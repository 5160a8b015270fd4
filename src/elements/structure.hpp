// Combinator elements: And, MatchFirst, Optional, the repetitions, Group,
// Suppress, Combine and SkipTo. Children are reached through the element
// interface only.
#pragma once

#include <vector>

#include "core.hpp"

namespace tsl {

// Offset at which a container calls a child: past whitespace when the
// child skips it (and, in parse_impl, the input's flag is set).
inline size_t child_start(const Element& child, const uint8_t* text, size_t len, size_t pos) {
  return child.skips_whitespace() ? whitespace_end(text, len, pos) : pos;
}
inline size_t child_start(const Element& child, const ParseInput& in, size_t pos) {
  return (in.skip_whitespace && child.skips_whitespace()) ? whitespace_end(in.text, in.len, pos)
                                                          : pos;
}

class AndElement final : public Element {
 public:
  explicit AndElement(std::vector<ElementRef> c)
      : Element(ElementType::And, ElementKind::Complex, true), children(std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t p = pos;
    for (const ElementRef& c : children) {
      MatchResult r = child_try(*c, text, len, child_start(*c, text, len, p));
      if (!r.matched) return {false, pos};
      p = r.end;
    }
    return {true, p};
  }
  std::vector<ElementRef> children;
};

class MatchFirstElement final : public Element {
 public:
  explicit MatchFirstElement(std::vector<ElementRef> c)
      : Element(ElementType::MatchFirst, ElementKind::Complex, true), children(std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    for (const ElementRef& c : children) {
      MatchResult r = child_try(*c, text, len, pos);
      if (r.matched) return r;
    }
    return {false, pos};
  }
  std::vector<ElementRef> children;
};

// Base of the one-child wrappers.
class UnaryElement : public Element {
 public:
  UnaryElement(ElementType t, ElementKind k, ElementRef c)
      : Element(t, k, true), inner(std::move(c)) {}
  ElementRef inner;
};

class OptionalElement final : public UnaryElement {
 public:
  explicit OptionalElement(ElementRef c)
      : UnaryElement(ElementType::Optional, ElementKind::Complex, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    MatchResult r = child_try(*inner, text, len, pos);
    return {true, r.matched ? r.end : pos};
  }
};

// Iterations of a repetition: the end of the last iteration that made
// progress, and how many did.
inline size_t repeat_try(const Element& inner, const uint8_t* text, size_t len, size_t pos,
                         size_t* iterations) {
  size_t p = pos, n = 0;
  for (;;) {
    size_t s = child_start(inner, text, len, p);
    MatchResult r = child_try(inner, text, len, s);
    if (!r.matched || r.end == s) break;
    p = r.end;
    ++n;
  }
  *iterations = n;
  return p;
}

class ZeroOrMoreElement final : public UnaryElement {
 public:
  explicit ZeroOrMoreElement(ElementRef c)
      : UnaryElement(ElementType::ZeroOrMore, ElementKind::Complex, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t n;
    return {true, repeat_try(*inner, text, len, pos, &n)};
  }
};

class OneOrMoreElement final : public UnaryElement {
 public:
  explicit OneOrMoreElement(ElementRef c)
      : UnaryElement(ElementType::OneOrMore, ElementKind::Complex, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t n;
    size_t e = repeat_try(*inner, text, len, pos, &n);
    return {n > 0, e};
  }
};

class ExactlyElement final : public UnaryElement {
 public:
  ExactlyElement(ElementRef c, uint64_t n)
      : UnaryElement(ElementType::Exactly, ElementKind::Complex, std::move(c)), count(n) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    size_t p = pos;
    for (uint64_t i = 0; i < count; ++i) {
      size_t s = child_start(*inner, text, len, p);
      MatchResult r = child_try(*inner, text, len, s);
      if (!r.matched || r.end == s) return {false, pos};
      p = r.end;
    }
    return {true, p};
  }
  uint64_t count;
};

class GroupElement final : public UnaryElement {
 public:
  explicit GroupElement(ElementRef c)
      : UnaryElement(ElementType::Group, ElementKind::Group, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    return child_try(*inner, text, len, pos);
  }
};

class SuppressElement final : public UnaryElement {
 public:
  explicit SuppressElement(ElementRef c)
      : UnaryElement(ElementType::Suppress, ElementKind::Suppress, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    return child_try(*inner, text, len, pos);
  }
};

class CombineElement final : public UnaryElement {
 public:
  explicit CombineElement(ElementRef c)
      : UnaryElement(ElementType::Combine, ElementKind::Normal, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override;
};

// The text up to where the target matches. A non-empty span never starts
// or ends inside a multi-byte character: offsets inside one are passed over.
class SkipToElement final : public UnaryElement {
 public:
  explicit SkipToElement(ElementRef c)
      : UnaryElement(ElementType::SkipTo, ElementKind::Normal, std::move(c)) {}
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override {
    for (size_t p = pos; p <= len; ++p) {
      if (p > pos && p < len && is_continuation(text[p])) continue;
      if (child_try(*inner, text, len, p).matched) {
        if (p > pos && pos < len && is_continuation(text[pos])) return {false, pos};
        return {true, p};
      }
      if (g_stack_guard.overflow) break;
    }
    return {false, pos};
  }
};

}  // namespace tsl
