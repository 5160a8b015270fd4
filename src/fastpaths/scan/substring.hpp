// Substring scanning kernels over the UTF-8 bytes of a text.
//
// Candidates are found by comparing the needle's first and last byte with
// 32 (AVX2) or 16 (SSE2) text positions at a time; each candidate is then
// confirmed by comparing the bytes in between. The instruction set is
// chosen once, at first use, from the running CPU; a portable scalar
// version serves where neither is available. The exact finders guard
// against texts on which candidates keep failing late: past a budget of
// wasted compares they hand over to the C library's memmem (linear time).
//
// All functions are pure, allocate nothing and never read outside
// [hay, hay + n) or [needle, needle + m).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsl::scan {

enum class Isa : uint8_t { Scalar, Sse2, Avx2 };

// The best instruction set this CPU offers.
Isa best_isa();

// Number of non-overlapping, leftmost occurrences of needle (m >= 1) in
// hay: after an occurrence at q the search resumes at q + m.
size_t count_substring(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m);

// The start offsets of the next occurrences from `from` on (the same
// non-overlapping occurrences count_substring counts), at most `cap` of
// them, written to out[]; returns how many were written. Fewer than cap
// means there are no more.
size_t find_substrings(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m, size_t from,
                       size_t* out, size_t cap);

// Keyword scan: occurrences of needle (m >= 1) that are not followed by an
// identifier byte (0-9, A-Z, _, a-z). A counted occurrence resumes the scan
// at its end; a rejected one (followed by an identifier byte) at the next
// byte.
size_t count_keyword(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m);

// Caseless scan: text bytes 'A'..'Z' are folded to lower case before the
// comparison with `lowered` (m >= 1, which holds no 'A'..'Z'). With
// `keyword`, an occurrence followed by an identifier byte is rejected as in
// count_keyword.
size_t count_caseless(const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m, bool keyword);

// Number of bytes equal to b.
size_t count_byte(const uint8_t* hay, size_t n, uint8_t b);

// The same kernels with the instruction set named (the scalar twins are
// the reference the vector versions are checked against). An Isa the CPU
// lacks must not be passed.
size_t count_substring_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m);
size_t find_substrings_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m,
                           size_t from, size_t* out, size_t cap);
size_t count_keyword_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m);
size_t count_caseless_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m,
                          bool keyword);
size_t count_byte_isa(Isa isa, const uint8_t* hay, size_t n, uint8_t b);

}  // namespace tsl::scan
