#include "substring.hpp"

#include <cstring>

#include "../../elements/tables.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define TSL_SCAN_X86 1
#include <immintrin.h>
#else
#define TSL_SCAN_X86 0
#endif

namespace tsl::scan {
namespace {

struct ScanResult {
  size_t pos;    // where the scan stopped
  bool bailed;   // true: it gave up at pos, the rest is still to be scanned
};

// Rejected candidates may cost this many compared bytes, plus kGuardFactor
// per byte of text covered, before an exact scan hands over to memmem.
constexpr size_t kGuardSlack = size_t(1) << 16;
constexpr size_t kGuardFactor = 8;

inline bool is_lower_letter(uint8_t b) { return b >= 'a' && b <= 'z'; }
inline uint8_t fold_byte(uint8_t b) { return (b >= 'A' && b <= 'Z') ? b + 0x20 : b; }

// Exact occurrences from `from` on with the C library's finder (two-way,
// linear in the text); used after a guarded scan gave up.
template <class OnMatch>
void memmem_tail(const uint8_t* hay, size_t n, size_t from, const uint8_t* needle, size_t m,
                 OnMatch&& on_match) {
  size_t pos = from;
  while (pos <= n && n - pos >= m) {
    const void* hit = memmem(hay + pos, n - pos, needle, m);
    if (!hit) return;
    size_t q = static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay);
    if (!on_match(q)) return;
    pos = q + m;
  }
}

// ---------------------------------------------------------------------------
// Portable scalar kernels: the reference for the vector versions.

namespace scalar {

template <bool Fold, bool Guard, class Confirm, class OnMatch>
ScanResult scan(const uint8_t* hay, size_t n, size_t from, const uint8_t* needle, size_t m,
                Confirm&& confirm, OnMatch&& on_match) {
  if (m == 0 || n < m || from > n - m) return {n, false};
  const size_t last = n - m;
  const uint8_t f = needle[0], l = needle[m - 1];
  size_t q = from, wasted = 0;
  while (q <= last) {
    if constexpr (!Fold) {
      const void* hit = std::memchr(hay + q, f, last - q + 1);
      if (!hit) break;
      q = static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay);
      if (hay[q + m - 1] != l) {
        ++q;
        continue;
      }
    } else {
      if (fold_byte(hay[q]) != f || fold_byte(hay[q + m - 1]) != l) {
        ++q;
        continue;
      }
    }
    if (confirm(q)) {
      if (!on_match(q)) return {q + m, false};
      q += m;
      continue;
    }
    if constexpr (Guard) {
      wasted += m;
      if (wasted > kGuardSlack + kGuardFactor * (q - from)) return {q + 1, true};
    }
    ++q;
  }
  return {n, false};
}

inline size_t count_byte_impl(const uint8_t* hay, size_t n, uint8_t b) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += hay[i] == b;
  return count;
}

template <class OnMatch>
ScanResult exact_impl(const uint8_t* hay, size_t n, size_t from, const uint8_t* needle, size_t m,
                      OnMatch&& on_match) {
  if (m <= 2)
    return scan<false, false>(hay, n, from, needle, m, [](size_t) { return true; }, on_match);
  return scan<false, true>(
      hay, n, from, needle, m,
      [&](size_t q) { return std::memcmp(hay + q + 1, needle + 1, m - 2) == 0; }, on_match);
}

size_t keyword_impl(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {
  size_t count = 0;
  scan<false, false>(
      hay, n, 0, needle, m,
      [&](size_t q) {
        if (m > 2 && std::memcmp(hay + q + 1, needle + 1, m - 2) != 0) return false;
        return q + m == n || !kIdentifierBytes[hay[q + m]];
      },
      [&](size_t) { ++count; return true; });
  return count;
}

size_t caseless_impl(const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m, bool keyword) {
  size_t count = 0;
  scan<true, false>(
      hay, n, 0, lowered, m,
      [&](size_t q) {
        for (size_t k = 1; k + 1 < m; ++k)
          if (fold_byte(hay[q + k]) != lowered[k]) return false;
        return !keyword || q + m == n || !kIdentifierBytes[hay[q + m]];
      },
      [&](size_t) { ++count; return true; });
  return count;
}

}  // namespace scalar

// The entry points of one instruction set, over its namespace's kernels.
#define TSL_SCAN_ENTRY_POINTS                                                                    \
  size_t count_substring(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {         \
    if (m == 1) return count_byte_impl(hay, n, needle[0]);                                        \
    size_t count = 0;                                                                             \
    auto on = [&](size_t) { ++count; return true; };                                              \
    ScanResult r = exact_impl(hay, n, 0, needle, m, on);                                          \
    if (r.bailed) memmem_tail(hay, n, r.pos, needle, m, on);                                      \
    return count;                                                                                 \
  }                                                                                               \
  size_t find_substrings(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m,           \
                         size_t from, size_t* out, size_t cap) {                                  \
    size_t k = 0;                                                                                 \
    if (cap == 0) return 0;                                                                       \
    auto on = [&](size_t q) { out[k++] = q; return k < cap; };                                    \
    ScanResult r = exact_impl(hay, n, from, needle, m, on);                                       \
    if (r.bailed) memmem_tail(hay, n, r.pos, needle, m, on);                                      \
    return k;                                                                                     \
  }                                                                                               \
  size_t count_keyword(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {           \
    return keyword_impl(hay, n, needle, m);                                                       \
  }                                                                                               \
  size_t count_caseless(const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m,           \
                        bool keyword) {                                                           \
    return caseless_impl(hay, n, lowered, m, keyword);                                            \
  }                                                                                               \
  size_t count_byte(const uint8_t* hay, size_t n, uint8_t b) { return count_byte_impl(hay, n, b); }

namespace scalar {
TSL_SCAN_ENTRY_POINTS
}

#if TSL_SCAN_X86

// ---------------------------------------------------------------------------
// SSE2: 16 positions per block.

#pragma GCC push_options
#pragma GCC target("sse2")
namespace sse2 {
struct Ops {
  static constexpr size_t W = 16;
  using V = __m128i;
  static V splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static uint32_t eq(V a, V b) { return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))); }
};
#include "substring_kernel.inc"
TSL_SCAN_ENTRY_POINTS
}  // namespace sse2
#pragma GCC pop_options

// ---------------------------------------------------------------------------
// AVX2: 32 positions per block.

#pragma GCC push_options
#pragma GCC target("avx2,popcnt,bmi")
namespace avx2 {
struct Ops {
  static constexpr size_t W = 32;
  using V = __m256i;
  static V splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static uint32_t eq(V a, V b) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
  }
};
#include "substring_kernel.inc"
TSL_SCAN_ENTRY_POINTS
}  // namespace avx2
#pragma GCC pop_options

#endif  // TSL_SCAN_X86

#undef TSL_SCAN_ENTRY_POINTS

Isa detect_isa() {
#if TSL_SCAN_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi"))
    return Isa::Avx2;
  if (__builtin_cpu_supports("sse2")) return Isa::Sse2;
#endif
  return Isa::Scalar;
}

}  // namespace

Isa best_isa() {
  static const Isa isa = detect_isa();
  return isa;
}

#if TSL_SCAN_X86
#define TSL_SCAN_DISPATCH(isa, call)                   \
  switch (isa) {                                       \
    case Isa::Avx2: return avx2::call;                 \
    case Isa::Sse2: return sse2::call;                 \
    case Isa::Scalar: break;                           \
  }                                                    \
  return scalar::call
#else
#define TSL_SCAN_DISPATCH(isa, call) return scalar::call
#endif

size_t count_substring_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {
  if (m == 0) return 0;
  TSL_SCAN_DISPATCH(isa, count_substring(hay, n, needle, m));
}

size_t find_substrings_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m,
                           size_t from, size_t* out, size_t cap) {
  if (m == 0) return 0;
  TSL_SCAN_DISPATCH(isa, find_substrings(hay, n, needle, m, from, out, cap));
}

size_t count_keyword_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {
  if (m == 0) return 0;
  TSL_SCAN_DISPATCH(isa, count_keyword(hay, n, needle, m));
}

size_t count_caseless_isa(Isa isa, const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m,
                          bool keyword) {
  if (m == 0) return 0;
  TSL_SCAN_DISPATCH(isa, count_caseless(hay, n, lowered, m, keyword));
}

size_t count_byte_isa(Isa isa, const uint8_t* hay, size_t n, uint8_t b) {
  TSL_SCAN_DISPATCH(isa, count_byte(hay, n, b));
}

#undef TSL_SCAN_DISPATCH

size_t count_substring(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {
  return count_substring_isa(best_isa(), hay, n, needle, m);
}
size_t find_substrings(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m, size_t from,
                       size_t* out, size_t cap) {
  return find_substrings_isa(best_isa(), hay, n, needle, m, from, out, cap);
}
size_t count_keyword(const uint8_t* hay, size_t n, const uint8_t* needle, size_t m) {
  return count_keyword_isa(best_isa(), hay, n, needle, m);
}
size_t count_caseless(const uint8_t* hay, size_t n, const uint8_t* lowered, size_t m, bool keyword) {
  return count_caseless_isa(best_isa(), hay, n, lowered, m, keyword);
}
size_t count_byte(const uint8_t* hay, size_t n, uint8_t b) {
  return count_byte_isa(best_isa(), hay, n, b);
}

}  // namespace tsl::scan
