// Scanning kernels over sets of ASCII bytes: member counts, word counts and
// per-block membership masks. Each kernel has a vector form (AVX-512BW,
// AVX2) chosen once at run time from what the processor supports, and a
// portable scalar form that gives the same answers.
//
// The vector forms classify bytes with two nibble lookups: the low nibble
// selects a bit pattern over the high nibbles 0..7, the high nibble selects
// its bit; a byte from 0x80 up selects nothing, so it is never a member.
// Only sets without members from 0x80 up can be represented; callers keep
// the character-aware element paths for the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../elements/tables.hpp"

namespace tsl::scan {

// An ASCII byte set in nibble form: bit h of lo[l] is set when the byte
// h * 16 + l is a member (h < 8). Members from 0x80 up are dropped.
struct NibbleSet {
  alignas(16) uint8_t lo[16] = {};

  static NibbleSet of(const ByteSet& s) {
    NibbleSet n;
    for (unsigned b = 0; b < 0x80; ++b)
      if (s.has(b)) n.lo[b & 15] |= static_cast<uint8_t>(1u << (b >> 4));
    return n;
  }
  static NibbleSet of(const ByteTable& t) {
    NibbleSet n;
    for (unsigned b = 0; b < 0x80; ++b)
      if (t.v[b]) n.lo[b & 15] |= static_cast<uint8_t>(1u << (b >> 4));
    return n;
  }
  bool has(uint8_t b) const { return b < 0x80 && ((lo[b & 15] >> (b >> 4)) & 1); }
};

// The two sets of a word: the bytes that may begin one and the bytes that
// may continue one. `same` when both sets are equal (the common case),
// which lets the kernels classify once.
struct WordSets {
  NibbleSet init;
  NibbleSet body;
  bool same = false;
};

// Number of bytes of s[0..n) that are members of the set.
size_t count_members(const uint8_t* s, size_t n, const NibbleSet& set);

// Number of words of s[0..n): maximal runs whose first byte is in `init`
// and whose other bytes are in `body`, listed left to right (a byte that
// ends a word is tested as the start of the next).
size_t count_words(const uint8_t* s, size_t n, const WordSets& sets);

// Membership masks of consecutive 64-byte blocks of s[0..n): bit j of
// init_out[b] (body_out[b]) is set when byte 64 * b + j is in `init`
// (`body`); bits past n are clear. Writes (n + 63) / 64 masks to each
// array; body_out is not written when sets.same.
void classify_words(const uint8_t* s, size_t n, const WordSets& sets, uint64_t* init_out,
                    uint64_t* body_out);

// Bit logic of the word scan over one 64-byte block, shared by every form.
// `inside` carries whether the byte before the block lies inside a word.
struct WordBlock {
  uint64_t inside = 0;  // 0 or 1

  // Continuation mask: byte q continues a word begun before it, that is
  // some earlier byte j began or continued a word and every byte after j
  // up to q is a body byte. A carry-propagating add fills each run of body
  // bytes from its first seeded position to its end.
  static uint64_t cont_of(uint64_t seed, uint64_t body) {
    uint64_t sb = seed & body;
    return (((sb + body) ^ body) & body) | sb;
  }

  // Word starts of the block; *ends receives the offsets at which a word
  // ends (the first byte after it), within the block.
  uint64_t step(uint64_t init, uint64_t body, uint64_t* ends) {
    uint64_t seed_in = inside;
    uint64_t cont = cont_of((init << 1) | seed_in, body);
    uint64_t in = init | cont;
    *ends = ((in << 1) | seed_in) & ~cont;
    inside = in >> 63;
    return init & ~cont;
  }
  // The same when init and body are one set.
  uint64_t step_same(uint64_t set, uint64_t* ends) {
    uint64_t prev = (set << 1) | inside;
    inside = set >> 63;
    *ends = prev & ~set;
    return set & ~prev;
  }
};

// The reference count of the word scan: one state bit and no branch on
// the data. init_table and body_table hold 1 for members, 0 otherwise.
inline size_t branchless_word_count(const uint8_t* s, size_t n, const uint8_t* init_table,
                                    const uint8_t* body_table) {
  size_t count = 0;
  unsigned inside = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned c = s[i];
    unsigned cont = inside & body_table[c];
    unsigned start = init_table[c] & (cont ^ 1u);
    count += start;
    inside = cont | start;
  }
  return count;
}

// Which kernel family runs here: "avx512bw", "avx2" or "scalar".
const char* kernel_name();

// Every family, reachable one by one so that they can be checked against
// each other on a processor that runs more than one.
namespace detail {
enum class Isa : uint8_t { Scalar, Avx2, Avx512 };
struct Kernels {
  size_t (*count_members)(const uint8_t*, size_t, const NibbleSet&);
  size_t (*count_words)(const uint8_t*, size_t, const WordSets&);
  void (*classify_words)(const uint8_t*, size_t, const WordSets&, uint64_t*, uint64_t*);
  const char* name;
};
// The kernels of one family, or nullptr when this processor lacks it.
const Kernels* kernels_for(Isa isa);
}  // namespace detail

}  // namespace tsl::scan
