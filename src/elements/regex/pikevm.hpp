// A small linear-time matcher (Pike VM) over the translated pattern, for
// the assertions RE2 cannot express: Unicode word boundaries, word start and
// end assertions, and CRLF-aware line anchors.
//
// The program mirrors the structure of a Thompson automaton built the usual
// way for leftmost-first matching (priority-ordered unions, x* compiled as
// (x+)? when x can match the empty string), and the VM steps code point by
// code point, visiting only character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "syntax.hpp"

namespace tsl::rx {

class PikeVm {
 public:
  // Builds the program; nullptr if it would be unreasonably large (the
  // caller has already refused patterns over the size limit).
  static std::unique_ptr<PikeVm> build(const Hir& h);
  ~PikeVm();

  // Leftmost-first search of text[0, len) for a match starting at or after
  // `from` (moved forward to a character boundary); with `anchored` only a
  // match starting exactly at `from` counts. The text before `from` is
  // context for the assertions. Offsets are absolute.
  bool search(const uint8_t* text, size_t len, size_t from, bool anchored,
              size_t* start, size_t* end) const;

 private:
  enum Op : uint8_t { kChar, kUnion, kEmpty, kLook, kMatch };
  struct State {
    Op op;
    Look look;
    bool reverse;   // union built lazily: alternatives in reverse priority
    uint32_t next;  // kChar, kEmpty, kLook
    uint32_t a, b;  // kChar: ranges [a, b); kUnion: alternatives [a, b)
  };
  struct Scratch;
  class Builder;

  PikeVm() = default;
  bool char_matches(const State& s, uint32_t c) const;
  bool look_holds(Look l, const uint8_t* text, size_t len, size_t at) const;
  void closure(Scratch& sc, bool into_next, uint32_t sid, const uint8_t* text,
               size_t len, size_t at, size_t start) const;
  Scratch* acquire() const;
  void release(Scratch* s) const;

  std::vector<State> states_;
  std::vector<CpRange> ranges_;
  std::vector<uint32_t> alts_;
  uint32_t start_ = 0;

  mutable std::mutex pool_mu_;
  mutable std::vector<Scratch*> pool_;
};

}  // namespace tsl::rx
