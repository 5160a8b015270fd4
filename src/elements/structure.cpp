#include "structure.hpp"

namespace tsl {

void AndElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  size_t p = pos;
  TokenList all;
  for (const ElementRef& c : children) {
    ParseOutcome r;
    child_parse(*c, r, in, child_start(*c, in, p));
    if (!r.ok) {
      out.ok = false;
      out.tokens.clear();
      out.error = std::move(r.error);
      return;
    }
    p = r.end;
    all.append(std::move(r.tokens));
  }
  out.tokens = std::move(all);
  out.succeed(p);
}

void MatchFirstElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  if (children.empty()) return out.fail_new("No match found", pos);
  for (const ElementRef& c : children) {
    ParseOutcome r;
    child_parse(*c, r, in, pos);
    if (r.ok || &c == &children.back() || g_stack_guard.overflow) {
      out = std::move(r);
      return;
    }
  }
}

void OptionalElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  ParseOutcome r;
  child_parse(*inner, r, in, pos);
  if (r.ok) {
    out = std::move(r);
  } else {
    out.tokens.clear();
    out.succeed(pos);
  }
}

namespace {
// Shared iteration of ZeroOrMore and OneOrMore; returns the iterations
// that made progress.
size_t repeat_parse(const Element& inner, ParseOutcome& out, ParseInput& in, size_t pos) {
  size_t p = pos, n = 0;
  TokenList all;
  for (;;) {
    size_t s = child_start(inner, in, p);
    ParseOutcome r;
    child_parse(inner, r, in, s);
    if (!r.ok || r.end == s) break;
    all.append(std::move(r.tokens));
    p = r.end;
    ++n;
  }
  out.tokens = std::move(all);
  out.succeed(p);
  return n;
}
}  // namespace

void ZeroOrMoreElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  repeat_parse(*inner, out, in, pos);
}

void OneOrMoreElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  if (repeat_parse(*inner, out, in, pos) == 0) out.fail_new("Expected at least one match", pos);
}

void ExactlyElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  size_t p = pos;
  TokenList all;
  for (uint64_t i = 0; i < count; ++i) {
    size_t s = child_start(*inner, in, p);
    ParseOutcome r;
    child_parse(*inner, r, in, s);
    if (!r.ok) {
      out.ok = false;
      out.tokens.clear();
      out.error = std::move(r.error);
      return;
    }
    if (r.end == s) return out.fail_new("No progress in Exactly", s);
    all.append(std::move(r.tokens));
    p = r.end;
  }
  out.tokens = std::move(all);
  out.succeed(p);
}

void GroupElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  ParseOutcome r;
  child_parse(*inner, r, in, pos);
  if (!r.ok) {
    out = std::move(r);
    return;
  }
  out.tokens.clear();
  out.tokens.push_back(Token::group(std::move(r.tokens)));
  out.succeed(r.end);
}

void SuppressElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = child_try(*inner, in.text, in.len, pos);
  if (!r.matched) return out.fail_new("Suppress: no match", pos);
  out.tokens.clear();
  out.succeed(r.end);
}

void CombineElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  bool saved = in.skip_whitespace;
  in.skip_whitespace = false;
  ParseOutcome r;
  child_parse(*inner, r, in, pos);
  in.skip_whitespace = saved;
  if (!r.ok) {
    out = std::move(r);
    return;
  }
  out.tokens.clear();
  out.tokens.push_back(Token(TextRef::copy_of(
      std::string_view(reinterpret_cast<const char*>(in.text) + pos, r.end - pos))));
  out.succeed(r.end);
}

MatchResult CombineElement::try_match_at(const uint8_t* text, size_t len, size_t pos) const {
  ParseInput in{text, len, true};
  ParseOutcome r;
  parse_impl(r, in, pos);
  return {r.ok, r.ok ? r.end : pos};
}

void SkipToElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) {
    if (g_stack_guard.overflow) return out.fail_new(kRecursionMessage, pos);
    return out.fail_new("SkipTo: target not found", pos);
  }
  out.tokens.clear();
  out.tokens.push_back(Token(TextRef::copy_of(
      std::string_view(reinterpret_cast<const char*>(in.text) + pos, r.end - pos))));
  out.succeed(r.end);
}

}  // namespace tsl
