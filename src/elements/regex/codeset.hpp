// Sets of code points as sorted, disjoint, non-adjacent ranges, with the
// operations of the pattern language's classes, and the Unicode lookups
// behind \p{...}, the Unicode Perl classes and case folding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unicode_tables.hpp"

namespace tsl::rx {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

struct CpRange {
  uint32_t lo;
  uint32_t hi;
  bool operator==(const CpRange& o) const { return lo == o.lo && hi == o.hi; }
};

class CodeSet {
 public:
  CodeSet() = default;
  static CodeSet single(uint32_t c) { return range(c, c); }
  static CodeSet range(uint32_t lo, uint32_t hi);
  static CodeSet from_table(ucd::SetRef ref);
  static CodeSet from_table(uint32_t offset, uint32_t count);
  static CodeSet all_chars();  // every Unicode scalar value

  const std::vector<CpRange>& ranges() const { return r_; }
  bool empty() const { return r_.empty(); }
  bool contains(uint32_t c) const;
  // True when every member is below 0x80.
  bool is_ascii() const { return r_.empty() || r_.back().hi < 0x80; }
  bool is_single() const { return r_.size() == 1 && r_[0].lo == r_[0].hi; }

  void add(uint32_t lo, uint32_t hi);  // then call canonicalize()
  void canonicalize();
  void union_with(const CodeSet& o);
  void intersect(const CodeSet& o);
  void difference(const CodeSet& o);
  void symmetric_difference(const CodeSet& o);
  // Complement within [0, max]; with max = kMaxCodePoint the surrogates
  // stay out of the result.
  void negate(uint32_t max);
  void remove_surrogates();
  // Adds the simple case folding orbit of every member.
  void case_fold_unicode();
  // Adds the other case of every ASCII letter.
  void case_fold_ascii();

 private:
  std::vector<CpRange> r_;
};

// The Unicode Perl classes.
const CodeSet& unicode_word();
const CodeSet& unicode_digit();
const CodeSet& unicode_space();
bool is_unicode_word_char(uint32_t c);
bool is_unicode_white_space(uint32_t c);
bool is_unicode_alphabetic(uint32_t c);
bool is_unicode_numeric(uint32_t c);

// Loose name matching of property names and values.
std::string normalize_symbolic_name(std::string_view name);

enum class PropertyError { None, PropertyNotFound, PropertyValueNotFound };

// Resolves \pX / \p{name} (value empty, has_value false) or
// \p{name=value} / \p{name:value} (has_value true) to its set.
PropertyError unicode_property(std::string_view name, bool has_value,
                               std::string_view value, CodeSet* out);

}  // namespace tsl::rx
