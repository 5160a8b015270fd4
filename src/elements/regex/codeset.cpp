#include "codeset.hpp"

#include <algorithm>
#include <cstring>

namespace tsl::rx {

namespace {

constexpr uint32_t kSurrogateLo = 0xD800;
constexpr uint32_t kSurrogateHi = 0xDFFF;

bool table_contains(ucd::SetRef ref, uint32_t c) {
  const ucd::Range* lo = ucd::kRanges + ref.offset;
  const ucd::Range* hi = lo + ref.count;
  const ucd::Range* it = std::upper_bound(
      lo, hi, c, [](uint32_t v, const ucd::Range& r) { return v < r.lo; });
  return it != lo && (it - 1)->hi >= c;
}

}  // namespace

CodeSet CodeSet::range(uint32_t lo, uint32_t hi) {
  CodeSet s;
  s.r_.push_back({lo, hi});
  return s;
}

CodeSet CodeSet::from_table(uint32_t offset, uint32_t count) {
  CodeSet s;
  s.r_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const ucd::Range& r = ucd::kRanges[offset + i];
    s.r_.push_back({r.lo, r.hi});
  }
  return s;
}

CodeSet CodeSet::from_table(ucd::SetRef ref) {
  return from_table(ref.offset, ref.count);
}

CodeSet CodeSet::all_chars() {
  CodeSet s;
  s.r_.push_back({0, kSurrogateLo - 1});
  s.r_.push_back({kSurrogateHi + 1, kMaxCodePoint});
  return s;
}

bool CodeSet::contains(uint32_t c) const {
  auto it = std::upper_bound(
      r_.begin(), r_.end(), c,
      [](uint32_t v, const CpRange& r) { return v < r.lo; });
  return it != r_.begin() && (it - 1)->hi >= c;
}

void CodeSet::add(uint32_t lo, uint32_t hi) { r_.push_back({lo, hi}); }

void CodeSet::canonicalize() {
  if (r_.size() < 2) return;
  std::sort(r_.begin(), r_.end(), [](const CpRange& a, const CpRange& b) {
    return a.lo < b.lo || (a.lo == b.lo && a.hi < b.hi);
  });
  size_t w = 0;
  for (size_t i = 1; i < r_.size(); ++i) {
    if (r_[i].lo <= r_[w].hi || r_[i].lo == r_[w].hi + 1) {
      r_[w].hi = std::max(r_[w].hi, r_[i].hi);
    } else {
      r_[++w] = r_[i];
    }
  }
  r_.resize(w + 1);
}

void CodeSet::union_with(const CodeSet& o) {
  if (o.r_.empty()) return;
  r_.insert(r_.end(), o.r_.begin(), o.r_.end());
  canonicalize();
}

void CodeSet::intersect(const CodeSet& o) {
  std::vector<CpRange> out;
  size_t i = 0, j = 0;
  while (i < r_.size() && j < o.r_.size()) {
    uint32_t lo = std::max(r_[i].lo, o.r_[j].lo);
    uint32_t hi = std::min(r_[i].hi, o.r_[j].hi);
    if (lo <= hi) out.push_back({lo, hi});
    if (r_[i].hi < o.r_[j].hi) {
      ++i;
    } else {
      ++j;
    }
  }
  r_.swap(out);
}

void CodeSet::difference(const CodeSet& o) {
  std::vector<CpRange> out;
  size_t j = 0;
  for (CpRange cur : r_) {
    while (j < o.r_.size() && o.r_[j].hi < cur.lo) ++j;
    size_t k = j;
    bool alive = true;
    while (k < o.r_.size() && o.r_[k].lo <= cur.hi) {
      const CpRange& cut = o.r_[k];
      if (cut.lo > cur.lo) out.push_back({cur.lo, cut.lo - 1});
      if (cut.hi >= cur.hi) {
        alive = false;
        break;
      }
      cur.lo = cut.hi + 1;
      ++k;
    }
    if (alive) out.push_back(cur);
  }
  r_.swap(out);
}

void CodeSet::symmetric_difference(const CodeSet& o) {
  CodeSet both = *this;
  both.intersect(o);
  union_with(o);
  difference(both);
}

void CodeSet::negate(uint32_t max) {
  std::vector<CpRange> out;
  uint32_t next = 0;
  bool done = false;
  for (const CpRange& r : r_) {
    if (r.lo > max) break;
    if (r.lo > next) out.push_back({next, r.lo - 1});
    if (r.hi >= max) {
      done = true;
      break;
    }
    next = r.hi + 1;
  }
  if (!done && next <= max) out.push_back({next, max});
  r_.swap(out);
  if (max == kMaxCodePoint) remove_surrogates();
}

void CodeSet::remove_surrogates() {
  bool touches = false;
  for (const CpRange& r : r_) {
    if (r.lo <= kSurrogateHi && r.hi >= kSurrogateLo) {
      touches = true;
      break;
    }
  }
  if (touches) difference(range(kSurrogateLo, kSurrogateHi));
}

void CodeSet::case_fold_unicode() {
  const ucd::FoldEntry* begin = ucd::kFoldEntries;
  const ucd::FoldEntry* end = begin + ucd::kFoldEntryCount;
  size_t n = r_.size();
  bool added = false;
  for (size_t i = 0; i < n; ++i) {
    CpRange r = r_[i];
    const ucd::FoldEntry* it = std::lower_bound(
        begin, end, r.lo,
        [](const ucd::FoldEntry& e, uint32_t v) { return e.cp < v; });
    for (; it != end && it->cp <= r.hi; ++it) {
      for (uint32_t k = 0; k < it->count; ++k) {
        uint32_t m = ucd::kFoldMembers[it->offset + k];
        r_.push_back({m, m});
        added = true;
      }
    }
  }
  if (added) canonicalize();
}

void CodeSet::case_fold_ascii() {
  size_t n = r_.size();
  bool added = false;
  for (size_t i = 0; i < n; ++i) {
    CpRange r = r_[i];
    uint32_t lo = std::max<uint32_t>(r.lo, 'A'), hi = std::min<uint32_t>(r.hi, 'Z');
    if (lo <= hi) {
      r_.push_back({lo + 32, hi + 32});
      added = true;
    }
    lo = std::max<uint32_t>(r.lo, 'a');
    hi = std::min<uint32_t>(r.hi, 'z');
    if (lo <= hi) {
      r_.push_back({lo - 32, hi - 32});
      added = true;
    }
  }
  if (added) canonicalize();
}

// ------------------------------------------------------------ Perl classes

const CodeSet& unicode_word() {
  static const CodeSet s = CodeSet::from_table(ucd::kWordSet);
  return s;
}

const CodeSet& unicode_digit() {
  static const CodeSet s = CodeSet::from_table(ucd::kDigitSet);
  return s;
}

const CodeSet& unicode_space() {
  static const CodeSet s = CodeSet::from_table(ucd::kSpaceSet);
  return s;
}

bool is_unicode_word_char(uint32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z') || c == '_';
  }
  return table_contains(ucd::kWordSet, c);
}

bool is_unicode_white_space(uint32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return table_contains(ucd::kSpaceSet, c);
}

bool is_unicode_alphabetic(uint32_t c) {
  return table_contains(ucd::kAlphabeticSet, c);
}

bool is_unicode_numeric(uint32_t c) {
  return table_contains(ucd::kNumericSet, c);
}

// ------------------------------------------------------------ properties

std::string normalize_symbolic_name(std::string_view name) {
  std::string out;
  size_t start = 0;
  bool starts_with_is = false;
  if (name.size() >= 2 && (name[0] == 'i' || name[0] == 'I') &&
      (name[1] == 's' || name[1] == 'S')) {
    starts_with_is = true;
    start = 2;
  }
  for (size_t i = start; i < name.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    if (b == ' ' || b == '_' || b == '-') continue;
    if (b >= 'A' && b <= 'Z') {
      out.push_back(static_cast<char>(b + 32));
    } else if (b <= 0x7F) {
      out.push_back(static_cast<char>(b));
    }
  }
  if (starts_with_is && out == "c") out = "isc";
  return out;
}

namespace {

const char* find_alias(const ucd::Alias* table, size_t count,
                       const std::string& key) {
  const ucd::Alias* end = table + count;
  const ucd::Alias* it = std::lower_bound(
      table, end, key, [](const ucd::Alias& a, const std::string& k) {
        return std::strcmp(a.alias, k.c_str()) < 0;
      });
  if (it != end && key == it->alias) return it->canonical;
  return nullptr;
}

bool find_set(const ucd::NamedSet* table, size_t count, const char* name,
              CodeSet* out) {
  const ucd::NamedSet* end = table + count;
  const ucd::NamedSet* it = std::lower_bound(
      table, end, name, [](const ucd::NamedSet& s, const char* k) {
        return std::strcmp(s.name, k) < 0;
      });
  if (it == end || std::strcmp(it->name, name) != 0) return false;
  *out = CodeSet::from_table(it->offset, it->count);
  return true;
}

const char* canonical_gencat(const std::string& v) {
  if (v == "any") return "Any";
  if (v == "assigned") return "Assigned";
  if (v == "ascii") return "ASCII";
  return find_alias(ucd::kGeneralCategoryValues,
                    ucd::kGeneralCategoryValuesCount, v);
}

PropertyError gencat(const char* canon, CodeSet* out) {
  if (find_set(ucd::kGeneralCategories, ucd::kGeneralCategoriesCount, canon,
               out))
    return PropertyError::None;
  return PropertyError::PropertyValueNotFound;
}

PropertyError script(const char* canon, CodeSet* out) {
  if (find_set(ucd::kScripts, ucd::kScriptsCount, canon, out))
    return PropertyError::None;
  return PropertyError::PropertyValueNotFound;
}

PropertyError canonical_binary(std::string_view name, CodeSet* out) {
  std::string norm = normalize_symbolic_name(name);
  // "cf", "sc" and "lc" are property aliases too, but here they name the
  // general categories Format, Currency_Symbol and Cased_Letter.
  if (norm != "cf" && norm != "sc" && norm != "lc") {
    if (const char* prop = find_alias(ucd::kPropertyNames,
                                      ucd::kPropertyNamesCount, norm)) {
      if (find_set(ucd::kBinaryProperties, ucd::kBinaryPropertiesCount, prop,
                   out))
        return PropertyError::None;
      return PropertyError::PropertyNotFound;
    }
  }
  if (const char* gc = canonical_gencat(norm)) return gencat(gc, out);
  if (const char* sc =
          find_alias(ucd::kScriptValues, ucd::kScriptValuesCount, norm))
    return script(sc, out);
  return PropertyError::PropertyNotFound;
}

}  // namespace

PropertyError unicode_property(std::string_view name, bool has_value,
                               std::string_view value, CodeSet* out) {
  if (!has_value) return canonical_binary(name, out);
  std::string pn = normalize_symbolic_name(name);
  std::string pv = normalize_symbolic_name(value);
  const char* prop =
      find_alias(ucd::kPropertyNames, ucd::kPropertyNamesCount, pn);
  if (prop == nullptr) return PropertyError::PropertyNotFound;
  std::string_view p = prop;
  if (p == "General_Category") {
    const char* gc = canonical_gencat(pv);
    if (gc == nullptr) return PropertyError::PropertyValueNotFound;
    return gencat(gc, out);
  }
  if (p == "Script") {
    const char* sc = find_alias(ucd::kScriptValues, ucd::kScriptValuesCount, pv);
    if (sc == nullptr) return PropertyError::PropertyValueNotFound;
    return script(sc, out);
  }
  if (p == "Script_Extensions") {
    const char* sc = find_alias(ucd::kScriptValues, ucd::kScriptValuesCount, pv);
    if (sc == nullptr) return PropertyError::PropertyValueNotFound;
    if (find_set(ucd::kScriptExtensions, ucd::kScriptExtensionsCount, sc, out))
      return PropertyError::None;
    return PropertyError::PropertyValueNotFound;
  }
  if (p == "Age") {
    const char* age = find_alias(ucd::kAgeValues, ucd::kAgeValuesCount, pv);
    if (age == nullptr) return PropertyError::PropertyValueNotFound;
    size_t upto = ucd::kAgesCount;
    for (size_t i = 0; i < ucd::kAgesCount; ++i) {
      if (std::strcmp(ucd::kAges[i].name, age) == 0) {
        upto = i;
        break;
      }
    }
    if (upto == ucd::kAgesCount) return PropertyError::PropertyValueNotFound;
    CodeSet acc;
    for (size_t i = 0; i <= upto; ++i) {
      for (uint32_t k = 0; k < ucd::kAges[i].count; ++k) {
        const ucd::Range& r = ucd::kRanges[ucd::kAges[i].offset + k];
        acc.add(r.lo, r.hi);
      }
    }
    acc.canonicalize();
    *out = std::move(acc);
    return PropertyError::None;
  }
  const ucd::Alias* values = nullptr;
  size_t values_count = 0;
  const ucd::NamedSet* sets = nullptr;
  size_t sets_count = 0;
  if (p == "Grapheme_Cluster_Break") {
    values = ucd::kGraphemeClusterBreakValues;
    values_count = ucd::kGraphemeClusterBreakValuesCount;
    sets = ucd::kGraphemeClusterBreaks;
    sets_count = ucd::kGraphemeClusterBreaksCount;
  } else if (p == "Word_Break") {
    values = ucd::kWordBreakValues;
    values_count = ucd::kWordBreakValuesCount;
    sets = ucd::kWordBreaks;
    sets_count = ucd::kWordBreaksCount;
  } else if (p == "Sentence_Break") {
    values = ucd::kSentenceBreakValues;
    values_count = ucd::kSentenceBreakValuesCount;
    sets = ucd::kSentenceBreaks;
    sets_count = ucd::kSentenceBreaksCount;
  } else {
    return PropertyError::PropertyValueNotFound;
  }
  const char* v = find_alias(values, values_count, pv);
  if (v == nullptr) return PropertyError::PropertyValueNotFound;
  if (find_set(sets, sets_count, v, out)) return PropertyError::None;
  return PropertyError::PropertyValueNotFound;
}

}  // namespace tsl::rx
