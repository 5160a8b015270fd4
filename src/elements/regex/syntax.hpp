// The pattern dialect: abstract syntax (what was written), the parser,
// the high-level form the translator makes of it (what it means, with every
// flag and class resolved) and the translator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codeset.hpp"

namespace tsl::rx {

// Byte offsets into the pattern.
struct Span {
  uint32_t start = 0;
  uint32_t end = 0;
};

struct SyntaxError {
  Span span;
  std::string message;
};

// Nesting limit of the dialect, counted on the pattern wrapped as "^(?:P)":
// the wrapper takes two levels, and every group, bracket class, repetition,
// alternation, concatenation, class union and class set operation one.
constexpr int kNestLimit = 250;
constexpr int kWrapperLevels = 2;

// ------------------------------------------------------------ syntax tree

// Flag values of a flag group: -1 not given, 0 cleared, 1 set.
struct FlagChanges {
  int8_t case_insensitive = -1;  // i
  int8_t multi_line = -1;        // m
  int8_t dot_all = -1;           // s
  int8_t swap_greed = -1;        // U
  int8_t unicode = -1;           // u
  int8_t crlf = -1;              // R
  int8_t ignore_space = -1;      // x
};

enum class LitKind : uint8_t {
  Verbatim,
  Escaped,   // \. \a \n ...
  HexByte,   // \xHH: a raw byte when Unicode is off
  HexOther,  // \x{..} \uHHHH \u{..} \UHHHHHHHH \U{..}
};

enum class AssertKind : uint8_t {
  StartLine,  // ^
  EndLine,    // $
  StartText,  // \A
  EndText,    // \z
  WordBoundary,
  NotWordBoundary,
  WordStart,      // \< \b{start}
  WordEnd,        // \> \b{end}
  WordStartHalf,  // \b{start-half}
  WordEndHalf,    // \b{end-half}
};

enum class PerlKind : uint8_t { Digit, Space, Word };

enum class AsciiKind : uint8_t {
  Alnum, Alpha, Ascii, Blank, Cntrl, Digit, Graph, Lower, Print, Punct,
  Space, Upper, Word, Xdigit,
};

struct UnicodeQuery {
  bool negated = false;  // \P, or "!=" (both flip)
  bool has_value = false;
  std::string name;
  std::string value;
};

enum class SetKind : uint8_t {
  Empty, Literal, Range, Ascii, Unicode, Perl, Bracketed, Union, BinaryOp,
};
enum class SetOp : uint8_t { Intersection, Difference, SymmetricDifference };

struct ClassSet {
  SetKind kind = SetKind::Empty;
  Span span;
  int height = 0;
  // Literal: c, lit; Range: c .. c2 with lit / lit2.
  uint32_t c = 0, c2 = 0;
  LitKind lit = LitKind::Verbatim, lit2 = LitKind::Verbatim;
  bool negated = false;  // Ascii, Perl, Bracketed
  AsciiKind ascii = AsciiKind::Alnum;
  PerlKind perl = PerlKind::Digit;
  UnicodeQuery query;
  SetOp op = SetOp::Intersection;
  // Bracketed: items[0] is the content; Union: the items; BinaryOp: lhs, rhs.
  std::vector<std::unique_ptr<ClassSet>> items;
};

enum class AstKind : uint8_t {
  Empty, Flags, Literal, Dot, Assertion, ClassUnicode, ClassPerl,
  ClassBracketed, Repetition, Group, Alternation, Concat,
};

// No upper bound on a repetition. Wider than any count, so that the
// largest count that can be written, 4294967295, stays a bound.
constexpr uint64_t kUnbounded = UINT64_MAX;

struct Ast {
  AstKind kind = AstKind::Empty;
  Span span;
  int height = 0;  // levels counted towards the nesting limit
  uint32_t c = 0;  // Literal
  LitKind lit = LitKind::Verbatim;
  AssertKind assertion = AssertKind::StartLine;
  PerlKind perl = PerlKind::Digit;
  bool negated = false;  // ClassPerl
  UnicodeQuery query;    // ClassUnicode
  std::unique_ptr<ClassSet> cls;  // ClassBracketed (kind Bracketed)
  FlagChanges flags;     // Flags, and Group when has_flags
  bool has_flags = false;
  bool capturing = false;  // Group
  uint32_t min = 0;  // Repetition
  uint64_t max = 0;  // kUnbounded: no bound
  bool greedy = true;
  std::vector<std::unique_ptr<Ast>> children;
};

// Parses the whole pattern on its own. Returns nullptr and fills *err on a
// syntax error or when the nesting limit is exceeded.
std::unique_ptr<Ast> parse_pattern(std::string_view pattern, SyntaxError* err);

// ------------------------------------------------------------ meaning

enum class Look : uint8_t {
  Start, End, StartLF, EndLF, StartCRLF, EndCRLF,
  WordAscii, WordAsciiNegate, WordUnicode, WordUnicodeNegate,
  WordStartAscii, WordEndAscii, WordStartUnicode, WordEndUnicode,
  WordStartHalfAscii, WordEndHalfAscii, WordStartHalfUnicode,
  WordEndHalfUnicode,
};

// True for the assertions RE2 has no form for.
bool look_needs_own_engine(Look look);

enum class HirKind : uint8_t { Empty, Literal, Class, Look, Repeat, Concat, Alt };

// min_len of an expression that can never match.
constexpr uint64_t kNeverMatches = UINT64_MAX;

struct Hir {
  HirKind kind = HirKind::Empty;
  uint32_t c = 0;  // Literal
  CodeSet cls;     // Class
  Look look = Look::Start;
  uint32_t min = 0;  // Repeat
  uint64_t max = 0;  // kUnbounded: no bound
  bool greedy = true;
  std::vector<std::unique_ptr<Hir>> subs;
  // Shortest match length in bytes (capped), filled by the translator;
  // kNeverMatches when nothing matches.
  uint64_t min_len = 0;
};

enum class TranslateFailure : uint8_t {
  None,
  // The two failures that send a pattern from ASCII to Unicode mode.
  InvalidUtf8,
  UnicodeNotAllowed,
  Other,
};

// Gives the pattern its meaning with Unicode classes on or off by default.
std::unique_ptr<Hir> translate(const Ast& ast, bool unicode,
                               SyntaxError* err, TranslateFailure* failure);

bool hir_needs_own_engine(const Hir& h);

// Estimated size in bytes of the compiled automaton of the pattern (a
// Thompson automaton over UTF-8 bytes with 32-byte states; saturating);
// compared with kSizeLimit, the dialect's 10 MiB limit.
uint64_t estimate_size(const Hir& h);
constexpr uint64_t kSizeLimit = 10u << 20;

// Writes the pattern in RE2 syntax (UTF-8, no flags: everything resolved).
// Assertions RE2 lacks make it fail, unless `ascii_substitutes` is set:
// then Unicode word boundaries are written as RE2's ASCII ones and CRLF
// line anchors as plain multi-line ones, which is exact on texts that are
// pure ASCII and hold no carriage return. Word start/end assertions have no
// substitute.
bool emit_re2(const Hir& h, bool ascii_substitutes, std::string* out);

// The number of optional pieces (x? after expanding counted repetitions)
// of the pattern. RE2's compile time grows with the square of long chains
// of them, so patterns with very many run on the built-in matcher.
uint64_t optional_weight(const Hir& h);
constexpr uint64_t kMaxRe2OptionalWeight = 10000;

// Formats "regex parse error:" with the pattern, a caret line under the
// span and the message.
std::string format_error(std::string_view pattern, const SyntaxError& e);

// UTF-8 helpers.
size_t encode_utf8(uint32_t c, char* out);
inline size_t utf8_len(uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace tsl::rx
