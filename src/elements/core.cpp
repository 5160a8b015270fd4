#include "core.hpp"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace tsl {

// ---------------------------------------------------------------------------
// TokenList

Token* TokenList::data() { return cap_ ? heap_ : reinterpret_cast<Token*>(inline_); }
const Token* TokenList::data() const {
  return cap_ ? heap_ : reinterpret_cast<const Token*>(inline_);
}

TokenList::TokenList(TokenList&& o) noexcept { *this = std::move(o); }

TokenList& TokenList::operator=(TokenList&& o) noexcept {
  if (this == &o) return *this;
  clear();
  if (cap_) { std::free(heap_); heap_ = nullptr; cap_ = 0; }
  if (o.cap_) {
    heap_ = o.heap_; cap_ = o.cap_; size_ = o.size_;
    o.heap_ = nullptr; o.cap_ = 0; o.size_ = 0;
  } else {
    // tokens are plain tagged words: moving them is a byte copy
    std::memcpy(inline_, o.inline_, o.size_ * sizeof(Token));
    size_ = o.size_;
    o.size_ = 0;
  }
  return *this;
}

TokenList::~TokenList() {
  clear();
  if (cap_) std::free(heap_);
}

void TokenList::clear() {
  Token* d = data();
  for (size_t i = 0; i < size_; ++i) d[i].~Token();
  size_ = 0;
}

void TokenList::grow(size_t need) {
  size_t cap = std::max<size_t>(need, (cap_ ? cap_ : 2) * 2);
  auto* nd = static_cast<Token*>(std::malloc(cap * sizeof(Token)));
  if (!nd) throw std::bad_alloc();
  std::memcpy(static_cast<void*>(nd), data(), size_ * sizeof(Token));
  if (cap_) std::free(heap_);
  heap_ = nd;
  cap_ = cap;
}

void TokenList::push_back(Token&& t) {
  size_t cap = cap_ ? cap_ : 2;
  if (size_ == cap) grow(size_ + 1);
  new (data() + size_) Token(std::move(t));
  ++size_;
}

void TokenList::append(TokenList&& other) {
  if (other.size_ == 0) return;
  if (size_ == 0) { *this = std::move(other); return; }
  size_t cap = cap_ ? cap_ : 2;
  if (size_ + other.size_ > cap) grow(size_ + other.size_);
  std::memcpy(static_cast<void*>(data() + size_), other.data(), other.size_ * sizeof(Token));
  size_ += other.size_;
  other.size_ = 0;
}

TokenList TokenList::clone() const {
  TokenList out;
  if (size_ > 2) out.grow(size_);
  for (const Token& t : *this) out.push_back(t.clone());
  return out;
}

// ---------------------------------------------------------------------------
// Token

Token Token::group(TokenList&& items) {
  auto* g = new GroupBlock{std::move(items)};
  Token t;
  t.bits_ = reinterpret_cast<uintptr_t>(g) | 1;
  return t;
}

Token Token::clone() const {
  if (is_group()) return group(items().clone());
  return Token(TextRef::share(text()));
}

void Token::reset() {
  if (!bits_) return;
  if (bits_ & 1) {
    delete reinterpret_cast<GroupBlock*>(bits_ & ~uintptr_t(1));
  } else {
    reinterpret_cast<const SharedText*>(bits_)->release();
  }
  bits_ = 0;
}

// ---------------------------------------------------------------------------
// Element destruction without recursion.

namespace {
thread_local std::vector<const Element*>* t_pending = nullptr;
}

void Element::destroy(const Element* e) {
  if (t_pending) {  // inside a destruction loop: defer
    try {
      t_pending->push_back(e);
    } catch (...) {
      delete e;  // out of memory: fall back to recursion
    }
    return;
  }
  std::vector<const Element*> pending;
  t_pending = &pending;
  delete e;
  while (!pending.empty()) {
    const Element* next = pending.back();
    pending.pop_back();
    delete next;
  }
  t_pending = nullptr;
}

// ---------------------------------------------------------------------------
// Stack guard

thread_local StackGuard g_stack_guard __attribute__((tls_model("initial-exec")));
const std::string_view kRecursionMessage =
    "maximum grammar nesting depth exceeded while matching";

void init_stack_guard() {
  if (g_stack_guard.limit) return;
  uintptr_t low = 0;
  size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }
  char probe;
  uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
  if (low == 0 || size == 0 || here < low || here - low > size) {
    // Unknown stack: assume 1 MiB below the current frame.
    size = size_t(1) << 20;
    low = here > size ? here - size : 0;
  }
  // Cap what we count on (an unlimited rlimit reports a huge stack).
  size_t avail = here - low;
  size_t cap = size_t(64) << 20;
  if (avail > cap) { low = here - cap; avail = cap; }
  // Room kept for the leaf matchers (RE2, the built-in matcher) and the
  // interpreter below the last checked call.
  size_t margin = std::min<size_t>(size_t(256) << 10, std::max<size_t>(avail / 4, size_t(32) << 10));
  g_stack_guard.limit = low + margin;
}

// ---------------------------------------------------------------------------
// parse_whole

void parse_whole(WholeParseResult& out, const Element& e, const uint8_t* text, size_t len) {
  size_t pos = e.skips_whitespace() ? whitespace_end(text, len, 0) : 0;
  ParseInput in{text, len, true};
  ParseOutcome o;
  e.parse_impl(o, in, pos);
  out.ok = o.ok;
  if (o.ok) {
    out.tokens = std::move(o.tokens);
  } else {
    out.error = std::move(o.error);
  }
}

}  // namespace tsl
