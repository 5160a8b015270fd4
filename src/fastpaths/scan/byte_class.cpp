#include "byte_class.hpp"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TSL_X86 1
#endif

namespace tsl::scan {

namespace {

// ---------------------------------------------------------------------------
// Scalar forms

uint64_t mask64_scalar(const uint8_t* p, size_t n, const NibbleSet& set) {
  uint64_t m = 0;
  for (size_t j = 0; j < n; ++j) m |= uint64_t(set.has(p[j])) << j;
  return m;
}

size_t count_members_scalar(const uint8_t* s, size_t n, const NibbleSet& set) {
  uint8_t table[256] = {};
  for (unsigned b = 0; b < 0x80; ++b) table[b] = set.has(static_cast<uint8_t>(b));
  size_t c = 0;
  for (size_t i = 0; i < n; ++i) c += table[s[i]];
  return c;
}

size_t count_words_scalar(const uint8_t* s, size_t n, const WordSets& sets) {
  uint8_t init[256] = {}, body[256] = {};
  for (unsigned b = 0; b < 0x80; ++b) {
    init[b] = sets.init.has(static_cast<uint8_t>(b));
    body[b] = sets.body.has(static_cast<uint8_t>(b));
  }
  return branchless_word_count(s, n, init, body);
}

void classify_words_scalar(const uint8_t* s, size_t n, const WordSets& sets, uint64_t* io,
                           uint64_t* bo) {
  for (size_t b = 0; b * 64 < n; ++b) {
    size_t m = n - b * 64 < 64 ? n - b * 64 : 64;
    io[b] = mask64_scalar(s + b * 64, m, sets.init);
    if (!sets.same) bo[b] = mask64_scalar(s + b * 64, m, sets.body);
  }
}

#ifdef TSL_X86

// The low min(m, 64) bits set: the valid bytes of a block of m bytes.
inline uint64_t low_bits(size_t m) { return m >= 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1; }

// The last partial block, copied into a zeroed buffer (zero is no member).
inline void load_tail(const uint8_t* s, size_t m, uint8_t* buf) {
  std::memset(buf, 0, 64);
  std::memcpy(buf, s, m);
}

// ---------------------------------------------------------------------------
// AVX2: 32 bytes per lookup.

#define TSL_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

struct Avx2Class {
  __m256i hi_bits, nib, zero;
  TSL_AVX2 Avx2Class() {
    hi_bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0,
                               1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    nib = _mm256_set1_epi8(0x0F);
    zero = _mm256_setzero_si256();
  }
  // The high-nibble bit of each byte (0 from 0x80 up).
  TSL_AVX2 __m256i hi(__m256i v) const {
    return _mm256_shuffle_epi8(hi_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nib));
  }
  // Member mask of 32 bytes. The low-nibble lookup takes the byte itself as
  // the index: bits 4..6 are ignored, and bit 7 (a byte from 0x80 up)
  // yields 0.
  TSL_AVX2 uint32_t mask(__m256i v, __m256i h, __m256i table) const {
    __m256i m = _mm256_and_si256(_mm256_shuffle_epi8(table, v), h);
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(m, zero)));
  }
};

TSL_AVX2 inline __m256i table256(const NibbleSet& s) {
  __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(s.lo));
  return _mm256_broadcastsi128_si256(t);
}

TSL_AVX2 inline uint64_t block_mask_avx2(const Avx2Class& c, const uint8_t* p, __m256i t) {
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return uint64_t(c.mask(v0, c.hi(v0), t)) | (uint64_t(c.mask(v1, c.hi(v1), t)) << 32);
}

TSL_AVX2 inline void block_masks2_avx2(const Avx2Class& c, const uint8_t* p, __m256i ti,
                                       __m256i tb, uint64_t* mi, uint64_t* mb) {
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  __m256i h0 = c.hi(v0), h1 = c.hi(v1);
  *mi = uint64_t(c.mask(v0, h0, ti)) | (uint64_t(c.mask(v1, h1, ti)) << 32);
  *mb = uint64_t(c.mask(v0, h0, tb)) | (uint64_t(c.mask(v1, h1, tb)) << 32);
}

TSL_AVX2 size_t count_members_avx2(const uint8_t* s, size_t n, const NibbleSet& set) {
  Avx2Class c;
  __m256i t = table256(set);
  size_t count = 0, i = 0;
  for (; i + 128 <= n; i += 128) {
    count += _mm_popcnt_u64(block_mask_avx2(c, s + i, t));
    count += _mm_popcnt_u64(block_mask_avx2(c, s + i + 64, t));
  }
  for (; i + 64 <= n; i += 64) count += _mm_popcnt_u64(block_mask_avx2(c, s + i, t));
  if (i < n) {
    alignas(64) uint8_t buf[64];
    load_tail(s + i, n - i, buf);
    count += _mm_popcnt_u64(block_mask_avx2(c, buf, t) & low_bits(n - i));
  }
  return count;
}

TSL_AVX2 size_t count_words_avx2(const uint8_t* s, size_t n, const WordSets& sets) {
  Avx2Class c;
  __m256i ti = table256(sets.init), tb = table256(sets.body);
  WordBlock wb;
  size_t count = 0, i = 0;
  uint64_t ends;
  alignas(64) uint8_t buf[64];
  if (sets.same) {
    for (; i + 64 <= n; i += 64)
      count += _mm_popcnt_u64(wb.step_same(block_mask_avx2(c, s + i, ti), &ends));
    if (i < n) {
      load_tail(s + i, n - i, buf);
      count += _mm_popcnt_u64(wb.step_same(block_mask_avx2(c, buf, ti) & low_bits(n - i), &ends));
    }
    return count;
  }
  uint64_t mi, mb;
  for (; i + 64 <= n; i += 64) {
    block_masks2_avx2(c, s + i, ti, tb, &mi, &mb);
    count += _mm_popcnt_u64(wb.step(mi, mb, &ends));
  }
  if (i < n) {
    load_tail(s + i, n - i, buf);
    block_masks2_avx2(c, buf, ti, tb, &mi, &mb);
    count += _mm_popcnt_u64(wb.step(mi & low_bits(n - i), mb & low_bits(n - i), &ends));
  }
  return count;
}

TSL_AVX2 void classify_words_avx2(const uint8_t* s, size_t n, const WordSets& sets, uint64_t* io,
                                  uint64_t* bo) {
  Avx2Class c;
  __m256i ti = table256(sets.init), tb = table256(sets.body);
  size_t b = 0, i = 0;
  alignas(64) uint8_t buf[64];
  if (sets.same) {
    for (; i + 64 <= n; i += 64, ++b) io[b] = block_mask_avx2(c, s + i, ti);
    if (i < n) {
      load_tail(s + i, n - i, buf);
      io[b] = block_mask_avx2(c, buf, ti) & low_bits(n - i);
    }
    return;
  }
  for (; i + 64 <= n; i += 64, ++b) block_masks2_avx2(c, s + i, ti, tb, &io[b], &bo[b]);
  if (i < n) {
    load_tail(s + i, n - i, buf);
    block_masks2_avx2(c, buf, ti, tb, &io[b], &bo[b]);
    io[b] &= low_bits(n - i);
    bo[b] &= low_bits(n - i);
  }
}

// ---------------------------------------------------------------------------
// AVX-512BW: 64 bytes per lookup, the mask straight from a byte test.

#define TSL_AVX512 __attribute__((target("avx512f,avx512bw,bmi,bmi2,popcnt")))

// Four copies of a 16-byte table, one per 128-bit lane.
TSL_AVX512 inline __m512i lanes4(const uint8_t* t16) {
  alignas(64) uint8_t t[64];
  for (int i = 0; i < 64; ++i) t[i] = t16[i & 15];
  return _mm512_load_si512(t);
}

struct Avx512Class {
  __m512i hi_bits, nib;
  TSL_AVX512 Avx512Class() {
    static const uint8_t h[16] = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0, 0};
    hi_bits = lanes4(h);
    nib = _mm512_set1_epi8(0x0F);
  }
  TSL_AVX512 __m512i hi(__m512i v) const {
    return _mm512_shuffle_epi8(hi_bits, _mm512_and_si512(_mm512_srli_epi16(v, 4), nib));
  }
  TSL_AVX512 uint64_t mask(__m512i v, __m512i h, __m512i table) const {
    return _mm512_test_epi8_mask(_mm512_shuffle_epi8(table, v), h);
  }
};

TSL_AVX512 inline __m512i table512(const NibbleSet& s) { return lanes4(s.lo); }

// Bytes past the end are not touched (masked load); callers clear their
// bits with low_bits, since a zero byte may be a member.
TSL_AVX512 inline __m512i load_block512(const uint8_t* p, size_t m) {
  if (m >= 64) return _mm512_loadu_si512(p);
  return _mm512_maskz_loadu_epi8(low_bits(m), p);
}

TSL_AVX512 size_t count_members_avx512(const uint8_t* s, size_t n, const NibbleSet& set) {
  Avx512Class c;
  __m512i t = table512(set);
  size_t count = 0, i = 0;
  for (; i + 128 <= n; i += 128) {
    __m512i v0 = _mm512_loadu_si512(s + i), v1 = _mm512_loadu_si512(s + i + 64);
    count += _mm_popcnt_u64(c.mask(v0, c.hi(v0), t));
    count += _mm_popcnt_u64(c.mask(v1, c.hi(v1), t));
  }
  for (; i < n; i += 64) {
    __m512i v = load_block512(s + i, n - i);
    count += _mm_popcnt_u64(c.mask(v, c.hi(v), t) & low_bits(n - i));
  }
  return count;
}

TSL_AVX512 size_t count_words_avx512(const uint8_t* s, size_t n, const WordSets& sets) {
  Avx512Class c;
  __m512i ti = table512(sets.init), tb = table512(sets.body);
  WordBlock wb;
  size_t count = 0;
  uint64_t ends;
  if (sets.same) {
    for (size_t i = 0; i < n; i += 64) {
      __m512i v = load_block512(s + i, n - i);
      count += _mm_popcnt_u64(wb.step_same(c.mask(v, c.hi(v), ti) & low_bits(n - i), &ends));
    }
    return count;
  }
  for (size_t i = 0; i < n; i += 64) {
    __m512i v = load_block512(s + i, n - i);
    __m512i h = c.hi(v);
    uint64_t valid = low_bits(n - i);
    count += _mm_popcnt_u64(wb.step(c.mask(v, h, ti) & valid, c.mask(v, h, tb) & valid, &ends));
  }
  return count;
}

TSL_AVX512 void classify_words_avx512(const uint8_t* s, size_t n, const WordSets& sets,
                                      uint64_t* io, uint64_t* bo) {
  Avx512Class c;
  __m512i ti = table512(sets.init), tb = table512(sets.body);
  size_t b = 0;
  for (size_t i = 0; i < n; i += 64, ++b) {
    __m512i v = load_block512(s + i, n - i);
    __m512i h = c.hi(v);
    uint64_t valid = low_bits(n - i);
    io[b] = c.mask(v, h, ti) & valid;
    if (!sets.same) bo[b] = c.mask(v, h, tb) & valid;
  }
}

#endif  // TSL_X86

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch, resolved once.

namespace detail {

const Kernels* kernels_for(Isa isa) {
  static const Kernels scalar{count_members_scalar, count_words_scalar, classify_words_scalar,
                              "scalar"};
#ifdef TSL_X86
  static const Kernels avx2{count_members_avx2, count_words_avx2, classify_words_avx2, "avx2"};
  static const Kernels avx512{count_members_avx512, count_words_avx512, classify_words_avx512,
                              "avx512bw"};
  __builtin_cpu_init();
  bool popcnt = __builtin_cpu_supports("popcnt");
  switch (isa) {
    case Isa::Avx512:
      return popcnt && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                 ? &avx512
                 : nullptr;
    case Isa::Avx2:
      return popcnt && __builtin_cpu_supports("avx2") ? &avx2 : nullptr;
    case Isa::Scalar:
      return &scalar;
  }
  return nullptr;
#else
  return isa == Isa::Scalar ? &scalar : nullptr;
#endif
}

}  // namespace detail

namespace {
using detail::Isa;
using detail::Kernels;

const Kernels& kernels() {
  static const Kernels* k = [] {
    for (Isa isa : {Isa::Avx512, Isa::Avx2})
      if (const Kernels* found = detail::kernels_for(isa)) return found;
    return detail::kernels_for(Isa::Scalar);
  }();
  return *k;
}

}  // namespace

size_t count_members(const uint8_t* s, size_t n, const NibbleSet& set) {
  return kernels().count_members(s, n, set);
}

size_t count_words(const uint8_t* s, size_t n, const WordSets& sets) {
  return kernels().count_words(s, n, sets);
}

void classify_words(const uint8_t* s, size_t n, const WordSets& sets, uint64_t* init_out,
                    uint64_t* body_out) {
  kernels().classify_words(s, n, sets, init_out, body_out);
}

const char* kernel_name() { return kernels().name; }

}  // namespace tsl::scan
