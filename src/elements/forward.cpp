#include "forward.hpp"

#include <thread>

namespace tsl {

ForwardElement::~ForwardElement() {
  if (target_) target_->release();
}

void ForwardElement::lock_shared() const {
  uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (s & kWriter) {
      state_.wait(s, std::memory_order_relaxed);
      s = state_.load(std::memory_order_relaxed);
      continue;
    }
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
}

void ForwardElement::unlock_shared() const {
  if (state_.fetch_sub(1, std::memory_order_release) == 1) state_.notify_all();
}

void ForwardElement::lock() const {
  for (;;) {
    uint32_t s = 0;
    if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    if (s) state_.wait(s, std::memory_order_relaxed);
  }
}

void ForwardElement::unlock() const {
  state_.store(0, std::memory_order_release);
  state_.notify_all();
}

void ForwardElement::set(ElementRef target) const {
  lock();
  const Element* old = target_;
  target_ = target.release_ptr();
  unlock();
  if (old) old->release();
}

void ForwardElement::parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const {
  lock_shared();
  struct Unlock {
    const ForwardElement* f;
    ~Unlock() { f->unlock_shared(); }
  } guard{this};
  if (target_) child_parse(*target_, out, in, pos);
  else out.fail_new("Forward not initialized", pos);
}

MatchResult ForwardElement::try_match_at(const uint8_t* text, size_t len, size_t pos) const {
  lock_shared();
  // A target's test can throw (a Combine inside builds tokens): the read
  // side must be released on that path too.
  struct Unlock {
    const ForwardElement* f;
    ~Unlock() { f->unlock_shared(); }
  } guard{this};
  return target_ ? child_try(*target_, text, len, pos) : MatchResult{false, pos};
}

bool ForwardElement::try_set(ElementRef& target) const {
  uint32_t s = 0;
  if (!state_.compare_exchange_strong(s, kWriter, std::memory_order_acquire,
                                      std::memory_order_relaxed))
    return false;
  const Element* old = target_;
  target_ = target.release_ptr();
  unlock();
  if (old) old->release();
  return true;
}

}  // namespace tsl
