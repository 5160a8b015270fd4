// Development probe for the Regex translation layer.
//
// Build (from the repository root), on one line:
//   g++ -std=c++20 -O2 -Isrc/elements/regex tools/regex_probe.cpp
//       src/elements/regex/*.cpp $(pkg-config --cflags --libs re2)
//       -o /tmp/regex_probe
//
// Reads cases from stdin, each a pattern followed by texts:
//   P <byte length>\n<pattern bytes>\n
//   T <byte length>\n<text bytes>\n      (any number)
//   E\n
// and writes one JSON line per case:
//   {"mode": "ascii"|"unicode"|"error", "engine": "re2"|"vm",
//    "error": "...", "results": [{"anchored": [[pos, end], ...],
//    "scan": [[start, end], ...], "count": n}, ...]}
// "anchored" lists every byte offset at which the anchored match succeeds.
// With --vm every pattern runs on the built-in matcher instead of RE2.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "compiled.hpp"

namespace {

bool read_block(std::istream& in, char tag, std::string* out, bool* end) {
  std::string header;
  if (!std::getline(in, header)) return false;
  if (header == "E") {
    *end = true;
    return true;
  }
  if (header.size() < 2 || header[0] != tag) return false;
  size_t n = std::stoul(header.substr(2));
  out->assign(n, '\0');
  in.read(out->data(), static_cast<std::streamsize>(n));
  in.get();  // newline
  *end = false;
  return true;
}

std::string json_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o.push_back('\\');
      o.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o.push_back(static_cast<char>(c));
    }
  }
  return o + "\"";
}

void pairs(std::string* o, const std::vector<std::pair<size_t, size_t>>& v) {
  *o += "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) *o += ",";
    *o += "[" + std::to_string(v[i].first) + "," + std::to_string(v[i].second) + "]";
  }
  *o += "]";
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  bool force_vm = argc > 1 && std::string(argv[1]) == "--vm";
  std::string pattern;
  bool end = false;
  while (read_block(std::cin, 'P', &pattern, &end)) {
    std::vector<std::string> texts;
    std::string t;
    while (read_block(std::cin, 'T', &t, &end) && !end) texts.push_back(t);
    std::string error;
    auto re = force_vm
                  ? tsl::rx::CompiledRegex::compile_on_fallback_engine(pattern, &error)
                  : tsl::rx::CompiledRegex::compile(pattern, &error);
    std::string o = "{";
    if (!re) {
      o += "\"mode\":\"error\",\"error\":" + json_string(error) + ",\"results\":[]}";
      std::cout << o << "\n";
      std::cout.flush();
      continue;
    }
    o += std::string("\"mode\":\"") + (re->unicode_mode() ? "unicode" : "ascii") + "\"";
    o += std::string(",\"engine\":\"") + (re->uses_fallback_engine() ? "vm" : "re2") + "\"";
    o += ",\"results\":[";
    for (size_t k = 0; k < texts.size(); ++k) {
      const auto* p = reinterpret_cast<const uint8_t*>(texts[k].data());
      size_t len = texts[k].size();
      std::vector<std::pair<size_t, size_t>> anchored, scan;
      for (size_t pos = 0; pos <= len; ++pos) {
        size_t e;
        if (re->match_at(p, len, pos, &e)) anchored.emplace_back(pos, e);
      }
      re->for_each_match(p, len, [&](size_t s, size_t e) { scan.emplace_back(s, e); });
      size_t count = re->count_matches(p, len);
      if (k) o += ",";
      o += "{\"anchored\":";
      pairs(&o, anchored);
      o += ",\"scan\":";
      pairs(&o, scan);
      o += ",\"count\":" + std::to_string(count) + "}";
    }
    o += "]}";
    std::cout << o << "\n";
    std::cout.flush();
  }
  return 0;
}
