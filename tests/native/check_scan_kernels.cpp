// Checks every scanning-kernel family this processor runs (AVX-512BW,
// AVX2, scalar) against plain byte-by-byte answers on random texts and
// random ASCII sets. Built and run by tests/test_fast_word.py; prints one
// line per family and exits non-zero on the first disagreement.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../../src/fastpaths/scan/byte_class.hpp"

using namespace tsl;
using namespace tsl::scan;

namespace {

int failures = 0;

void fail(const char* family, const char* what, size_t n, size_t got, size_t want) {
  if (++failures <= 10)
    std::printf("FAIL %s %s n=%zu got=%zu want=%zu\n", family, what, n, got, want);
}

ByteSet random_set(std::mt19937& rng, int density) {
  ByteSet s;
  for (unsigned b = 0; b < 0x80; ++b)
    if (int(rng() % 100) < density) s.add(b);
  return s;
}

// Words of the plain scan, as (start, end) pairs.
std::vector<std::pair<size_t, size_t>> plain_words(const std::vector<uint8_t>& t, const ByteSet& init,
                                                   const ByteSet& body) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t q = 0;
  while (q < t.size()) {
    if (init.has(t[q])) {
      size_t e = q + 1;
      while (e < t.size() && body.has(t[e])) ++e;
      out.emplace_back(q, e);
      q = e;
    } else {
      ++q;
    }
  }
  return out;
}

// Words listed from the per-block masks with the shared block logic.
std::vector<std::pair<size_t, size_t>> mask_words(const detail::Kernels& k, const std::vector<uint8_t>& t,
                                                  const WordSets& sets) {
  size_t blocks = (t.size() + 63) / 64;
  std::vector<uint64_t> mi(blocks + 1, ~uint64_t(0)), mb(blocks + 1, ~uint64_t(0));
  k.classify_words(t.data(), t.size(), sets, mi.data(), mb.data());
  std::vector<std::pair<size_t, size_t>> out;
  WordBlock wb;
  size_t start = 0;
  for (size_t b = 0; b < blocks; ++b) {
    uint64_t ends;
    uint64_t starts = sets.same ? wb.step_same(mi[b], &ends) : wb.step(mi[b], mb[b], &ends);
    while (starts | ends) {
      unsigned ps = starts ? unsigned(__builtin_ctzll(starts)) : 64;
      unsigned pe = ends ? unsigned(__builtin_ctzll(ends)) : 64;
      if (pe <= ps) {
        out.emplace_back(start, b * 64 + pe);
        ends &= ends - 1;
      } else {
        start = b * 64 + ps;
        starts &= starts - 1;
      }
    }
  }
  if (wb.inside) out.emplace_back(start, t.size());
  return out;
}

}  // namespace

int main() {
  std::mt19937 rng(12345);
  const detail::Isa isas[] = {detail::Isa::Scalar, detail::Isa::Avx2, detail::Isa::Avx512};
  size_t checks = 0;
  for (detail::Isa isa : isas) {
    const detail::Kernels* k = detail::kernels_for(isa);
    if (!k) continue;
    std::mt19937 r2(777);
    for (int round = 0; round < 400; ++round) {
      size_t n = r2() % 5 == 0 ? r2() % 3000 : r2() % 200;
      std::vector<uint8_t> t(n);
      int alphabet = int(r2() % 4);
      for (auto& c : t) {
        switch (alphabet) {
          case 0: c = uint8_t(r2()); break;                   // every byte value
          case 1: c = uint8_t("ab \x00\x7f"[r2() % 5]); break;  // dense runs, NULs
          case 2: c = uint8_t(r2() % 128); break;             // ASCII
          default: c = uint8_t(r2() % 3 ? 'a' + r2() % 3 : 0x80 + r2() % 128);
        }
      }
      ByteSet init = random_set(r2, int(r2() % 101));
      ByteSet body = r2() % 3 == 0 ? init : random_set(r2, int(r2() % 101));
      if (r2() % 4 == 0) init.add(0), body.add(0);
      WordSets sets;
      sets.init = NibbleSet::of(init);
      sets.body = NibbleSet::of(body);
      sets.same = std::memcmp(&init, &body, sizeof init) == 0;

      size_t want_members = 0;
      for (uint8_t c : t) want_members += init.has(c);
      size_t got = k->count_members(t.data(), n, sets.init);
      if (got != want_members) fail(k->name, "count_members", n, got, want_members);

      auto words = plain_words(t, init, body);
      got = k->count_words(t.data(), n, sets);
      if (got != words.size()) fail(k->name, "count_words", n, got, words.size());

      uint8_t it[256] = {}, bt[256] = {};
      for (unsigned b = 0; b < 256; ++b) it[b] = init.has(b), bt[b] = body.has(b);
      got = branchless_word_count(t.data(), n, it, bt);
      if (got != words.size()) fail(k->name, "branchless_word_count", n, got, words.size());

      auto listed = mask_words(*k, t, sets);
      if (listed != words) fail(k->name, "classify_words", n, listed.size(), words.size());
      checks += 4;
    }
    std::printf("%s ok\n", k->name);
  }
  std::printf("%zu passed, %d failed\n", checks - failures, failures);
  return failures ? 1 : 0;
}
