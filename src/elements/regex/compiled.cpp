// Interim: the pattern goes to RE2 as written, wrapped as "^(?:P)" and
// "(?:P)". Replaced by the dialect translator.
#include "compiled.hpp"

#include <re2/re2.h>

namespace tsl::rx {
namespace {

class Re2Regex final : public CompiledRegex {
 public:
  Re2Regex(std::unique_ptr<RE2> anchored, std::unique_ptr<RE2> unanchored)
      : anchored_(std::move(anchored)), unanchored_(std::move(unanchored)) {}

  bool match_at(const uint8_t* text, size_t len, size_t pos,
                size_t* end) const override {
    if (pos < len && (text[pos] & 0xC0) == 0x80) return false;
    re2::StringPiece sub(reinterpret_cast<const char*>(text) + pos, len - pos);
    re2::StringPiece m;
    if (!anchored_->Match(sub, 0, sub.size(), RE2::ANCHOR_START, &m, 1))
      return false;
    *end = pos + m.size();
    return true;
  }

  bool find(const uint8_t* text, size_t len, size_t from, size_t* start,
            size_t* end) const override {
    re2::StringPiece all(reinterpret_cast<const char*>(text), len);
    re2::StringPiece m;
    if (!unanchored_->Match(all, from, len, RE2::UNANCHORED, &m, 1))
      return false;
    *start = static_cast<size_t>(m.data() - all.data());
    *end = *start + m.size();
    return true;
  }

 private:
  std::unique_ptr<RE2> anchored_;
  std::unique_ptr<RE2> unanchored_;
};

}  // namespace

std::unique_ptr<CompiledRegex> CompiledRegex::compile(std::string_view pattern,
                                                      std::string* error) {
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_encoding(RE2::Options::EncodingUTF8);
  std::string p(pattern);
  auto a = std::make_unique<RE2>("^(?:" + p + ")", opts);
  if (!a->ok()) {
    *error = "regex parse error: " + a->error();
    return nullptr;
  }
  auto u = std::make_unique<RE2>("(?:" + p + ")", opts);
  if (!u->ok()) {
    *error = "regex parse error: " + u->error();
    return nullptr;
  }
  return std::make_unique<Re2Regex>(std::move(a), std::move(u));
}

}  // namespace tsl::rx
