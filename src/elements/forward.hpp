// Forward: an element supplied later, the only element that changes after
// construction.
//
// Thread safety: the target sits behind a reader-preferring reader-writer
// lock. A parse holds the read side for the whole nested call, and a
// recursive grammar takes it again on the same thread; since readers never
// wait for a waiting writer, such a nested read cannot deadlock. A writer
// waits until no reader holds the lock.
#pragma once

#include <atomic>

#include "core.hpp"

namespace tsl {

class ForwardElement final : public Element {
 public:
  ForwardElement() : Element(ElementType::Forward, ElementKind::Complex, true) {}
  ~ForwardElement() override;
  void parse_impl(ParseOutcome& out, ParseInput& in, size_t pos) const override;
  MatchResult try_match_at(const uint8_t* text, size_t len, size_t pos) const override;

  // Stores a new target (taking over the reference) and releases the old;
  // waits while parses hold the read side.
  void set(ElementRef target) const;
  // The same without waiting: false (target untouched) when the lock is
  // held.
  bool try_set(ElementRef& target) const;

  void lock_shared() const;
  void unlock_shared() const;

 private:
  void lock() const;
  void unlock() const;

  static constexpr uint32_t kWriter = 0x80000000u;
  mutable std::atomic<uint32_t> state_{0};  // reader count, or kWriter
  mutable const Element* target_ = nullptr;
};

inline void forward_set(const ForwardElement& f, ElementRef target) { f.set(std::move(target)); }

}  // namespace tsl
