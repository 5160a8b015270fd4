// Element engine: the element interface, shared texts, tokens, parse
// outcomes and the whitespace rule. Pure C++; no Python here.
//
// Thread safety: elements are immutable after construction (a Forward's
// target aside, which has its own lock) and their reference counts are
// atomic, so one element may be matched from several threads at once.
// Tokens, token lists and outcomes belong to the call that made them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tsl {

// ---------------------------------------------------------------------------
// Shared texts: one allocation holding the count, the length and the bytes.

class SharedText {
 public:
  static SharedText* make(const void* data, size_t len) {
    auto* t = static_cast<SharedText*>(std::malloc(sizeof(SharedText) + len + 1));
    if (!t) throw std::bad_alloc();
    new (t) SharedText(len);
    if (len) std::memcpy(t->bytes(), data, len);
    t->bytes()[len] = '\0';
    return t;
  }
  static SharedText* make(std::string_view s) { return make(s.data(), s.size()); }

  void retain() const { rc_.fetch_add(1, std::memory_order_relaxed); }
  void release() const {
    if (rc_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~SharedText();
      std::free(const_cast<SharedText*>(this));
    }
  }
  size_t size() const { return len_; }
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return {data(), len_}; }

 private:
  explicit SharedText(size_t len) : rc_(1), len_(len) {}
  mutable std::atomic<size_t> rc_;
  size_t len_;
};

// Owning handle to a SharedText.
class TextRef {
 public:
  TextRef() = default;
  static TextRef adopt(SharedText* t) { TextRef r; r.p_ = t; return r; }
  static TextRef share(const SharedText* t) {
    t->retain();
    TextRef r;
    r.p_ = const_cast<SharedText*>(t);
    return r;
  }
  static TextRef copy_of(std::string_view s) { return adopt(SharedText::make(s)); }
  TextRef(const TextRef& o) : p_(o.p_) { if (p_) p_->retain(); }
  TextRef(TextRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TextRef& operator=(TextRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~TextRef() { if (p_) p_->release(); }
  const SharedText* get() const { return p_; }
  SharedText* detach() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }
  std::string_view view() const { return p_ ? p_->view() : std::string_view(); }

 private:
  SharedText* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Tokens.

class TokenList;
struct GroupBlock;

// A token is a shared text or a group of tokens. Tagged pointer: a group
// pointer carries the low bit.
struct Token {
  Token() = default;
  explicit Token(TextRef t) : bits_(reinterpret_cast<uintptr_t>(t.detach())) {}
  static Token group(TokenList&& items);
  Token(Token&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  Token& operator=(Token&& o) noexcept {
    if (this != &o) { reset(); bits_ = std::exchange(o.bits_, 0); }
    return *this;
  }
  Token(const Token&) = delete;
  ~Token() { reset(); }

  bool is_group() const { return bits_ & 1; }
  const SharedText* text() const { return reinterpret_cast<const SharedText*>(bits_); }
  const TokenList& items() const;
  Token clone() const;

 private:
  void reset();
  uintptr_t bits_ = 0;
};

static_assert(sizeof(Token) == 8);


// Small vector of tokens with two inline slots.
class TokenList {
 public:
  TokenList() = default;
  TokenList(TokenList&& o) noexcept;
  TokenList& operator=(TokenList&& o) noexcept;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;
  ~TokenList();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Token* begin() { return data(); }
  Token* end() { return data() + size_; }
  const Token* begin() const { return data(); }
  const Token* end() const { return data() + size_; }
  Token& operator[](size_t i) { return data()[i]; }
  const Token& operator[](size_t i) const { return data()[i]; }

  void push_back(Token&& t);
  void append(TokenList&& other);  // moves the tokens of `other` over
  void clear();
  TokenList clone() const;         // texts shared, groups copied deeply

 private:
  Token* data();
  const Token* data() const;
  void grow(size_t need);

  size_t size_ = 0;
  size_t cap_ = 0;  // 0: inline storage in use
  Token* heap_ = nullptr;
  alignas(8) unsigned char inline_[2 * sizeof(uintptr_t)];
};



struct GroupBlock {
  TokenList items;
};

inline const TokenList& Token::items() const {
  return reinterpret_cast<const GroupBlock*>(bits_ & ~uintptr_t(1))->items;
}

// ---------------------------------------------------------------------------
// Parse input, errors and outcomes.

struct ParseInput {
  const uint8_t* text;
  size_t len;
  bool skip_whitespace;
};

struct ParseError {
  TextRef message;
  size_t offset = 0;
};

struct ParseOutcome {
  bool ok = false;
  size_t end = 0;
  TokenList tokens;
  ParseError error;

  void succeed(size_t e) { ok = true; end = e; }
  void fail(TextRef msg, size_t off) {
    ok = false;
    tokens.clear();
    error.message = std::move(msg);
    error.offset = off;
  }
  void fail_new(std::string_view msg, size_t off) { fail(TextRef::copy_of(msg), off); }
};

struct WholeParseResult {
  bool ok = false;
  TokenList tokens;
  ParseError error;
};

struct MatchResult {
  bool matched;
  size_t end;
};

// ---------------------------------------------------------------------------
// Whitespace rule: tab, line feed, carriage return, space.

inline bool is_ws(uint8_t b) {
  return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D;
}

inline size_t whitespace_end(const uint8_t* text, size_t len, size_t pos) {
  while (pos < len && is_ws(text[pos])) ++pos;
  return pos;
}

// A byte that continues a multi-byte UTF-8 character.
inline bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// ---------------------------------------------------------------------------
// Elements.

enum class ElementKind : uint8_t { Normal = 0, Suppress = 1, Group = 2, Complex = 3 };

enum class ElementType : uint8_t {
  Literal, Keyword, CaselessLiteral, CaselessKeyword, Char, Word, Regex,
  QuotedString, And, MatchFirst, Optional, ZeroOrMore, OneOrMore, Exactly,
  Group, Suppress, Combine, SkipTo, Forward, Empty, NoMatch, LineStart,
  LineEnd, StringStart, StringEnd, RestOfLine,
};

class Element {
 public:
  Element(ElementType type, ElementKind kind, bool skips_ws)
      : type_(type), kind_(kind), skips_ws_(skips_ws) {}
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  virtual void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const = 0;
  virtual MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const = 0;

  ElementType type() const { return type_; }
  ElementKind kind() const { return kind_; }
  bool skips_whitespace() const { return skips_ws_; }

  void retain() const { rc_.fetch_add(1, std::memory_order_relaxed); }
  void release() const {
    if (rc_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(this);
  }

 private:
  // Deletes an element whose last reference went. Children released by its
  // destructor are queued and deleted in a loop rather than recursively, so
  // dropping a very deep grammar does not exhaust the native stack.
  static void destroy(const Element* e);

  mutable std::atomic<size_t> rc_{1};
  ElementType type_;
  ElementKind kind_;
  bool skips_ws_;
};

// Shared reference to an element (intrusive count).
class ElementRef {
 public:
  ElementRef() = default;
  static ElementRef adopt(const Element* e) { ElementRef r; r.p_ = e; return r; }
  static ElementRef share(const Element* e) { e->retain(); return adopt(e); }
  ElementRef(const ElementRef& o) : p_(o.p_) { if (p_) p_->retain(); }
  ElementRef(ElementRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ElementRef& operator=(ElementRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ElementRef() { if (p_) p_->release(); }
  const Element* get() const { return p_; }
  const Element* operator->() const { return p_; }
  const Element& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  const Element* release_ptr() { return std::exchange(p_, nullptr); }

 private:
  const Element* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Recursion guard. Every call into a child element checks the remaining
// native stack of the running thread; when it runs low the call fails and
// the overflow flag is raised, after which every child call fails at once
// so the parse unwinds in linear time. The method frame turns the flag into
// RecursionError.

struct StackGuard {
  uintptr_t limit = 0;   // lowest stack address a child call may use
  bool overflow = false;
};

// initial-exec: the module is loaded once, so the guard is one direct TLS
// load instead of a __tls_get_addr call on every element call.
extern thread_local StackGuard g_stack_guard __attribute__((tls_model("initial-exec")));

void init_stack_guard();  // sets g_stack_guard.limit for this thread

inline bool stack_exhausted() {
  if (g_stack_guard.overflow) return true;
  char probe;
  if (reinterpret_cast<uintptr_t>(&probe) < g_stack_guard.limit) {
    g_stack_guard.overflow = true;
    return true;
  }
  return false;
}

extern const std::string_view kRecursionMessage;

// Child calls of combinators go through these.
inline void child_parse(const Element& child, ParseOutcome& out, ParseInput& in, size_t pos) {
  if (stack_exhausted()) {
    out.fail_new(kRecursionMessage, pos);
    return;
  }
  child.parse_impl(out, in, pos);
}

inline MatchResult child_try(const Element& child, const uint8_t* text, size_t len, size_t pos) {
  if (stack_exhausted()) return {false, pos};
  return child.try_match_at(text, len, pos);
}

// parse_whole of any element: the top-level parse with leading whitespace
// skipped (except for rest_of_line). Per-type results where they differ
// from a plain parse_impl at the skipped offset.
void parse_whole(WholeParseResult& out, const Element& e, const uint8_t* text, size_t len);

// ---------------------------------------------------------------------------
// UTF-8 helpers (texts handed to the engine are valid UTF-8).

inline size_t utf8_len_from_lead(uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// Decodes the character at pos (pos < len, at a character boundary).
inline uint32_t utf8_decode(const uint8_t* s, size_t len, size_t pos, size_t* n) {
  uint8_t b = s[pos];
  if (b < 0x80) { *n = 1; return b; }
  size_t k = utf8_len_from_lead(b);
  if (pos + k > len) k = len - pos;
  uint32_t cp = b & (k == 2 ? 0x1F : k == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < k; ++i) cp = (cp << 6) | (s[pos + i] & 0x3F);
  *n = k;
  return cp;
}

}  // namespace tsl
