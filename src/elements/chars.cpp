#include "chars.hpp"

namespace tsl {

namespace {
std::string_view slice(const uint8_t* text, size_t a, size_t b) {
  return {reinterpret_cast<const char*>(text) + a, b - a};
}

void add_members(ByteSet& set, std::string_view chars) {
  const auto* p = reinterpret_cast<const uint8_t*>(chars.data());
  for (size_t i = 0; i < chars.size();) {
    size_t n;
    uint32_t cp = utf8_decode(p, chars.size(), i, &n);
    if (cp < 256) set.add(cp);
    i += n;
  }
}

// Length of the first character of s (0 for an empty s).
size_t first_char_len(std::string_view s) {
  if (s.empty()) return 0;
  size_t n = utf8_len_from_lead(static_cast<uint8_t>(s[0]));
  return n > s.size() ? s.size() : n;
}
}  // namespace

// --- Word

WordElement::WordElement(std::string_view init_chars, const std::string_view* body_chars)
    : Element(ElementType::Word, ElementKind::Normal, true) {
  add_members(init_set, init_chars);
  if (body_chars) add_members(body_set, *body_chars);
  else body_set = init_set;
  ascii_only = !init_set.has_high() && !body_set.has_high();
  // The name holds the first eight bytes of init_chars, cut back to a
  // character boundary.
  size_t cut = init_chars.size() < 8 ? init_chars.size() : 8;
  while (cut > 0 && cut < init_chars.size() &&
         is_continuation(static_cast<uint8_t>(init_chars[cut])))
    --cut;
  std::string m = "Expected W:(";
  m.append(init_chars.substr(0, cut)).append("...)");
  message = TextRef::copy_of(m);
}

MatchResult WordElement::match_wide(const uint8_t* text, size_t len, size_t pos) const {
  if (pos >= len || is_continuation(text[pos])) return {false, pos};
  size_t n;
  uint32_t cp = utf8_decode(text, len, pos, &n);
  if (cp >= 256 || !init_set.has(cp)) return {false, pos};
  size_t q = pos + n;
  while (q < len) {
    uint8_t b = text[q];
    if (b < 0x80) {
      if (!body_set.has(b)) break;
      ++q;
      continue;
    }
    cp = utf8_decode(text, len, q, &n);
    if (cp >= 256 || !body_set.has(cp)) break;
    q += n;
  }
  return {true, q};
}

void WordElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  MatchResult r = try_match_at(in.text, in.len, pos);
  if (!r.matched) return out.fail(message, pos);
  out.tokens.push_back(Token(TextRef::copy_of(slice(in.text, pos, r.end))));
  out.succeed(r.end);
}

// --- Regex

namespace {
// A whole-pattern bracket class listing single ASCII members one by one:
// "[abc]", "[\.\-x]". No ranges, negation, nesting or set operations.
bool single_byte_class(std::string_view p, ByteSet* set) {
  if (p.size() < 3 || p.front() != '[' || p.back() != ']') return false;
  std::string_view body = p.substr(1, p.size() - 2);
  if (body.empty() || body[0] == '^') return false;
  ByteSet s;
  bool prev_member = false;
  for (size_t i = 0; i < body.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c >= 0x80) return false;
    if (c == '\\') {
      if (i + 1 >= body.size()) return false;
      unsigned char e = static_cast<unsigned char>(body[i + 1]);
      if (e >= 0x80 || (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z'))
        return false;
      s.add(e);
      ++i;
      prev_member = true;
      continue;
    }
    if (c == '[' || c == ']') return false;
    if ((c == '&' || c == '-' || c == '~') && i + 1 < body.size() &&
        static_cast<unsigned char>(body[i + 1]) == c)
      return false;  // set operation
    if (c == '-' && prev_member && i + 1 < body.size()) return false;  // a range
    s.add(c);
    prev_member = true;
  }
  *set = s;
  return true;
}
}  // namespace

RegexElement* RegexElement::build(std::string_view pattern, std::string* error) {
  auto compiled = rx::CompiledRegex::compile(pattern, error);
  if (!compiled) return nullptr;
  auto* e = new RegexElement();
  e->compiled = std::move(compiled);
  e->message = TextRef::copy_of(std::string("Expected match for /").append(pattern).append("/"));
  if (pattern == "\\s+") {
    e->fast_path = RegexFastPath::WhitespaceRun;
  } else if (single_byte_class(pattern, &e->byte_class)) {
    e->fast_path = RegexFastPath::SingleByteClass;
  }
  return e;
}

void RegexElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  size_t end;
  if (!compiled->match_at(in.text, in.len, pos, &end)) return out.fail(message, pos);
  out.tokens.push_back(Token(TextRef::copy_of(slice(in.text, pos, end))));
  out.succeed(end);
}

// --- QuotedString

QuotedStringElement::QuotedStringElement(std::string_view quote_char,
                                         const std::string_view* esc_char, bool ml, bool uq)
    : Element(ElementType::QuotedString, ElementKind::Normal, true), multiline(ml), unquote(uq) {
  message = TextRef::copy_of(
      std::string("Expected quoted string starting with '").append(quote_char).append("'"));
  quote = quote_char.empty() ? std::string("\"")
                             : std::string(quote_char.substr(0, first_char_len(quote_char)));
  if (esc_char && !esc_char->empty()) escape = std::string(esc_char->substr(0, first_char_len(*esc_char)));
}

namespace {
inline bool starts_with_at(const uint8_t* text, size_t len, size_t p, const std::string& s) {
  return p + s.size() <= len && std::memcmp(text + p, s.data(), s.size()) == 0;
}
}  // namespace

bool QuotedStringElement::scan(const uint8_t* text, size_t len, size_t pos, size_t* close) const {
  const size_t ql = quote.size();
  if (!(pos + ql < len) || !starts_with_at(text, len, pos, quote)) return false;
  const bool has_escape = !escape.empty();
  size_t p = pos + ql;
  while (p < len) {
    uint8_t b = text[p];
    if (!multiline && b == 0x0A) return false;
    if (has_escape && starts_with_at(text, len, p, escape)) {
      p += escape.size();
      if (p < len) p += utf8_len_from_lead(text[p]);  // the escaped character
      continue;
    }
    if (starts_with_at(text, len, p, quote)) {
      *close = p;
      return true;
    }
    ++p;
  }
  return false;
}

void QuotedStringElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  size_t close;
  if (!scan(in.text, in.len, pos, &close)) return out.fail(message, pos);
  size_t end = close + quote.size();
  std::string_view tok;
  std::string buf;
  if (!unquote) {
    tok = slice(in.text, pos, end);
  } else if (escape.empty()) {
    tok = slice(in.text, pos + quote.size(), close);
  } else {
    size_t p = pos + quote.size();
    buf.reserve(close - p);
    while (p < close) {
      if (starts_with_at(in.text, close, p, escape)) {
        p += escape.size();
        if (p < close) {
          size_t n = utf8_len_from_lead(in.text[p]);
          buf.append(reinterpret_cast<const char*>(in.text) + p, n);
          p += n;
        }
        continue;
      }
      buf.push_back(static_cast<char>(in.text[p]));
      ++p;
    }
    tok = buf;
  }
  out.tokens.push_back(Token(TextRef::copy_of(tok)));
  out.succeed(end);
}

}  // namespace tsl
