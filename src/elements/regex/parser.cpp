// Parser of the pattern dialect. Iterative: groups and bracket classes are
// kept on explicit stacks, and every finished node knows its nesting height,
// so a pattern nested beyond the limit is refused as soon as the offending
// node is complete and no recursion deeper than the limit ever happens.
#include <algorithm>
#include <cstring>

#include "syntax.hpp"

namespace tsl::rx {

namespace {

using AstPtr = std::unique_ptr<Ast>;
using SetPtr = std::unique_ptr<ClassSet>;

struct ConcatState {
  uint32_t start = 0;
  std::vector<AstPtr> asts;
};

struct UnionState {
  uint32_t start = 0;
  std::vector<SetPtr> items;
};

struct GroupState {
  bool is_alternation = false;
  // Group:
  ConcatState outer;
  AstPtr group;
  bool old_ignore_space = false;
  // Alternation:
  uint32_t alt_start = 0;
  std::vector<AstPtr> alts;
};

struct ClassState {
  bool is_op = false;
  // Open:
  UnionState parent;
  SetPtr set;  // kind Bracketed, content filled at the closing bracket
  // Op:
  SetOp op = SetOp::Intersection;
  SetPtr lhs;
};

bool is_hex(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

uint32_t hex_value(uint32_t c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_meta_character(uint32_t c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')':
    case '|': case '[': case ']': case '{': case '}': case '^': case '$':
    case '#': case '&': case '-': case '~':
      return true;
    default:
      return false;
  }
}

bool is_escapeable_character(uint32_t c) {
  if (is_meta_character(c)) return true;
  if (c >= 0x80) return false;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
      (c >= 'a' && c <= 'z'))
    return false;
  // \< and \> are word boundary assertions, not escaped punctuation.
  if (c == '<' || c == '>') return false;
  return true;
}

bool is_capture_char(uint32_t c, bool first) {
  if (c == '_') return true;
  if (first) return is_unicode_alphabetic(c);
  if (c == '.' || c == '[' || c == ']') return true;
  return is_unicode_alphabetic(c) || is_unicode_numeric(c);
}

class Parser {
 public:
  explicit Parser(std::string_view pattern) : pattern_(pattern) {
    // Decode once; bytes that are not UTF-8 stand for themselves.
    size_t i = 0;
    while (i < pattern.size()) {
      unsigned char b = static_cast<unsigned char>(pattern[i]);
      uint32_t c = b;
      size_t n = 1;
      if (b >= 0xC2 && b <= 0xF4) {
        size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + need <= pattern.size()) {
          uint32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
          bool ok = true;
          for (size_t k = 1; k < need; ++k) {
            unsigned char cb = static_cast<unsigned char>(pattern[i + k]);
            if ((cb & 0xC0) != 0x80) {
              ok = false;
              break;
            }
            v = (v << 6) | (cb & 0x3F);
          }
          if (ok) {
            c = v;
            n = need;
          }
        }
      }
      chars_.push_back(c);
      offsets_.push_back(static_cast<uint32_t>(i));
      i += n;
    }
    offsets_.push_back(static_cast<uint32_t>(pattern.size()));
  }

  AstPtr parse(SyntaxError* err) {
    err_ = err;
    ConcatState concat;
    concat.start = 0;
    while (true) {
      bump_space();
      if (eof()) break;
      bool ok = true;
      switch (ch()) {
        case '(':
          ok = push_group(&concat);
          break;
        case ')':
          ok = pop_group(&concat);
          break;
        case '|':
          ok = push_alternate(&concat);
          break;
        case '[': {
          SetPtr set = parse_set_class();
          if (!set) return nullptr;
          auto ast = std::make_unique<Ast>();
          ast->kind = AstKind::ClassBracketed;
          ast->span = set->span;
          ast->height = set->height;
          ast->cls = std::move(set);
          concat.asts.push_back(std::move(ast));
          break;
        }
        case '?':
          ok = parse_uncounted_repetition(&concat, 0, 1);
          break;
        case '*':
          ok = parse_uncounted_repetition(&concat, 0, kUnbounded);
          break;
        case '+':
          ok = parse_uncounted_repetition(&concat, 1, kUnbounded);
          break;
        case '{':
          ok = parse_counted_repetition(&concat);
          break;
        default: {
          AstPtr prim = parse_primitive();
          if (!prim) return nullptr;
          concat.asts.push_back(std::move(prim));
        }
      }
      if (!ok) return nullptr;
    }
    return pop_group_end(&concat);
  }

 private:
  // ---------------------------------------------------------- cursor
  bool eof() const { return pos_ >= chars_.size(); }
  uint32_t ch() const { return chars_[pos_]; }
  uint32_t off() const { return offsets_[pos_]; }
  uint32_t off_at(size_t p) const { return offsets_[p]; }
  Span span_char() const {
    return Span{off(), offsets_[std::min(pos_ + 1, chars_.size())]};
  }
  Span span_here() const { return Span{off(), off()}; }

  bool bump() {
    if (eof()) return false;
    ++pos_;
    return !eof();
  }

  bool bump_and_bump_space() {
    if (!bump()) return false;
    bump_space();
    return !eof();
  }

  void bump_space() {
    if (!ignore_space_) return;
    while (!eof()) {
      uint32_t c = ch();
      if (is_unicode_white_space(c)) {
        ++pos_;
      } else if (c == '#') {
        ++pos_;
        while (!eof()) {
          uint32_t d = ch();
          ++pos_;
          if (d == '\n') break;
        }
      } else {
        break;
      }
    }
  }

  bool peek(uint32_t* c) const {
    if (pos_ + 1 >= chars_.size()) return false;
    *c = chars_[pos_ + 1];
    return true;
  }

  // The next character after the current one, passing over white space
  // when white space is ignored. Comments are only half skipped here (a
  // "#" is passed over, the first other non-space character after it is
  // returned), which only matters for the range test in classes.
  bool peek_space(uint32_t* c) const {
    if (!ignore_space_) return peek(c);
    if (eof()) return false;
    size_t p = pos_ + 1;
    bool in_comment = false;
    for (size_t q = p; q < chars_.size(); ++q) {
      uint32_t d = chars_[q];
      if (is_unicode_white_space(d)) continue;
      if (!in_comment && d == '#') {
        in_comment = true;
        continue;
      }
      *c = d;
      return true;
    }
    if (p < chars_.size()) {
      *c = chars_[p];
      return true;
    }
    return false;
  }

  bool is_prefix(const char* s) const {
    size_t n = std::strlen(s);
    if (pos_ + n > chars_.size()) return false;
    for (size_t k = 0; k < n; ++k)
      if (chars_[pos_ + k] != static_cast<unsigned char>(s[k])) return false;
    return true;
  }

  bool bump_if(const char* s) {
    if (!is_prefix(s)) return false;
    pos_ += std::strlen(s);
    return true;
  }

  bool fail(Span span, const char* message) {
    err_->span = span;
    err_->message = message;
    return false;
  }

  // The innermost nesting node along the deepest path below a node: where
  // the nesting goes past the limit when the node stands at the top level.
  static Span deepest_span(const ClassSet& s) {
    const ClassSet* cur = &s;
    while (cur->height > 1) {
      const ClassSet* best = nullptr;
      for (const auto& item : cur->items)
        if (!best || item->height > best->height) best = item.get();
      if (!best || best->height < 1) break;
      cur = best;
    }
    return cur->span;
  }

  static Span deepest_span(const Ast& a) {
    const Ast* cur = &a;
    while (cur->height > 1) {
      if (cur->cls) return deepest_span(*cur->cls);
      const Ast* best = nullptr;
      for (const auto& c : cur->children)
        if (!best || c->height > best->height) best = c.get();
      if (!best || best->height < 1) break;
      cur = best;
    }
    return cur->span;
  }

  // Refuses a finished node that nests too deeply.
  template <class Node>
  bool check_height(const Node& node) {
    if (node.height + kWrapperLevels > kNestLimit) {
      err_->span = deepest_span(node);
      err_->message = "exceeds the nesting limit of " +
                      std::to_string(kNestLimit) +
                      " (groups, classes and repetitions nested too deeply)";
      return false;
    }
    return true;
  }

  // ---------------------------------------------------------- concat/alt
  AstPtr concat_into_ast(ConcatState* c, uint32_t end) {
    if (c->asts.empty()) {
      auto e = std::make_unique<Ast>();
      e->kind = AstKind::Empty;
      e->span = Span{end, end};
      return e;
    }
    if (c->asts.size() == 1) {
      AstPtr a = std::move(c->asts[0]);
      c->asts.clear();
      return a;
    }
    auto a = std::make_unique<Ast>();
    a->kind = AstKind::Concat;
    a->span = Span{c->start, end};
    int h = 0;
    for (auto& x : c->asts) h = std::max(h, x->height);
    a->height = h + 1;
    a->children = std::move(c->asts);
    c->asts.clear();
    if (!check_height(*a)) return nullptr;
    return a;
  }

  AstPtr alternation_into_ast(GroupState* g, uint32_t end) {
    if (g->alts.size() == 1) return std::move(g->alts[0]);
    auto a = std::make_unique<Ast>();
    a->kind = AstKind::Alternation;
    a->span = Span{g->alt_start, end};
    int h = 0;
    for (auto& x : g->alts) h = std::max(h, x->height);
    a->height = h + 1;
    a->children = std::move(g->alts);
    if (!check_height(*a)) return nullptr;
    return a;
  }

  bool push_alternate(ConcatState* concat) {
    uint32_t end = off();
    AstPtr item = concat_into_ast(concat, end);
    if (!item) return false;
    if (!stack_.empty() && stack_.back().is_alternation) {
      stack_.back().alts.push_back(std::move(item));
    } else {
      GroupState g;
      g.is_alternation = true;
      g.alt_start = concat->start;
      g.alts.push_back(std::move(item));
      stack_.push_back(std::move(g));
    }
    bump();
    bump_space();
    concat->asts.clear();
    concat->start = off_safe();
    return true;
  }

  uint32_t off_safe() const { return eof() ? offsets_.back() : off(); }

  bool push_group(ConcatState* concat) {
    Span open = span_char();
    bump();
    bump_space();
    if (is_prefix("?=") || is_prefix("?!") || is_prefix("?<=") ||
        is_prefix("?<!")) {
      uint32_t e = off_at(std::min(pos_ + (is_prefix("?<") ? 3 : 2),
                                   chars_.size()));
      return fail(Span{open.start, e}, "look-around is not supported");
    }
    Span inner = span_here_safe();
    auto group = std::make_unique<Ast>();
    group->kind = AstKind::Group;
    group->span = open;
    bool set_flags_only = false;
    if (bump_if("?P<") || bump_if("?<")) {
      group->capturing = true;
      if (!parse_capture_name()) return false;
    } else if (bump_if("?")) {
      if (eof()) return fail(open, "unclosed group");
      FlagChanges flags;
      bool any = false;
      if (!parse_flags(&flags, &any)) return false;
      uint32_t end_char = ch();
      bump();
      if (end_char == ')') {
        if (!any)
          return fail(inner, "a flag group needs at least one flag");
        set_flags_only = true;
      }
      group->flags = flags;
      group->has_flags = true;
    } else {
      group->capturing = true;
    }
    if (set_flags_only) {
      auto f = std::make_unique<Ast>();
      f->kind = AstKind::Flags;
      f->span = Span{open.start, off_safe()};
      f->flags = group->flags;
      f->has_flags = true;
      if (f->flags.ignore_space >= 0) ignore_space_ = f->flags.ignore_space;
      concat->asts.push_back(std::move(f));
      return true;
    }
    GroupState g;
    g.is_alternation = false;
    g.outer = std::move(*concat);
    g.old_ignore_space = ignore_space_;
    if (group->has_flags && group->flags.ignore_space >= 0)
      ignore_space_ = group->flags.ignore_space;
    g.group = std::move(group);
    stack_.push_back(std::move(g));
    concat->asts.clear();
    concat->start = off_safe();
    return true;
  }

  Span span_here_safe() const {
    uint32_t o = off_safe();
    return Span{o, o};
  }

  bool pop_group(ConcatState* group_concat) {
    Span close = span_char();
    GroupState alt;
    bool have_alt = false;
    if (!stack_.empty() && stack_.back().is_alternation) {
      alt = std::move(stack_.back());
      stack_.pop_back();
      have_alt = true;
    }
    if (stack_.empty())
      return fail(close, "unopened group: this ')' has no matching '('");
    GroupState g = std::move(stack_.back());
    stack_.pop_back();
    ignore_space_ = g.old_ignore_space;
    uint32_t concat_end = off();
    bump();
    AstPtr body;
    if (have_alt) {
      AstPtr last = concat_into_ast(group_concat, concat_end);
      if (!last) return false;
      alt.alts.push_back(std::move(last));
      body = alternation_into_ast(&alt, concat_end);
    } else {
      body = concat_into_ast(group_concat, concat_end);
    }
    if (!body) return false;
    AstPtr group = std::move(g.group);
    group->span.end = off_safe();
    group->height = body->height + 1;
    group->children.push_back(std::move(body));
    if (!check_height(*group)) return false;
    *group_concat = std::move(g.outer);
    group_concat->asts.push_back(std::move(group));
    return true;
  }

  AstPtr pop_group_end(ConcatState* concat) {
    uint32_t end = off_safe();
    AstPtr last = concat_into_ast(concat, end);
    if (!last) return nullptr;
    AstPtr ast;
    if (stack_.empty()) {
      ast = std::move(last);
    } else if (stack_.back().is_alternation) {
      GroupState alt = std::move(stack_.back());
      stack_.pop_back();
      alt.alts.push_back(std::move(last));
      ast = alternation_into_ast(&alt, end);
      if (!ast) return nullptr;
    }
    if (!stack_.empty()) {
      fail(stack_.back().group->span, "unclosed group");
      return nullptr;
    }
    return ast;
  }

  bool parse_capture_name() {
    if (eof()) return fail(span_here_safe(), "unexpected end of pattern in a group name");
    size_t start = pos_;
    while (true) {
      if (ch() == '>') break;
      if (!is_capture_char(ch(), pos_ == start))
        return fail(span_char(), "invalid character in a group name");
      if (!bump()) break;
    }
    size_t end = pos_;
    if (eof()) return fail(span_here_safe(), "unexpected end of pattern in a group name");
    bump();
    if (end == start)
      return fail(Span{off_at(start), off_at(end)}, "empty group name");
    std::string name(pattern_.substr(off_at(start), off_at(end) - off_at(start)));
    if (std::find(names_.begin(), names_.end(), name) != names_.end())
      return fail(Span{off_at(start), off_at(end)}, "duplicate group name");
    names_.push_back(std::move(name));
    return true;
  }

  bool parse_flags(FlagChanges* flags, bool* any) {
    bool negate = false;
    bool negation_seen = false;
    bool last_was_negation = false;
    Span negation_span;
    bool seen[7] = {false, false, false, false, false, false, false};
    while (ch() != ':' && ch() != ')') {
      if (ch() == '-') {
        if (negation_seen) return fail(span_char(), "repeated negation in a flag group");
        negation_seen = true;
        negate = true;
        last_was_negation = true;
        negation_span = span_char();
      } else {
        last_was_negation = false;
        int idx;
        int8_t* slot;
        switch (ch()) {
          case 'i': idx = 0; slot = &flags->case_insensitive; break;
          case 'm': idx = 1; slot = &flags->multi_line; break;
          case 's': idx = 2; slot = &flags->dot_all; break;
          case 'U': idx = 3; slot = &flags->swap_greed; break;
          case 'u': idx = 4; slot = &flags->unicode; break;
          case 'R': idx = 5; slot = &flags->crlf; break;
          case 'x': idx = 6; slot = &flags->ignore_space; break;
          default:
            return fail(span_char(), "unrecognized flag");
        }
        if (seen[idx]) return fail(span_char(), "duplicate flag");
        seen[idx] = true;
        *slot = negate ? 0 : 1;
        *any = true;
      }
      if (!bump()) return fail(span_here_safe(), "unexpected end of pattern in a flag group");
    }
    if (last_was_negation) return fail(negation_span, "flag negation without a flag after it");
    if (negation_seen) *any = true;
    return true;
  }

  // ---------------------------------------------------------- repetition
  bool take_operand(ConcatState* concat, Span op_span, AstPtr* out) {
    if (concat->asts.empty() || concat->asts.back()->kind == AstKind::Empty ||
        concat->asts.back()->kind == AstKind::Flags)
      return fail(op_span, "repetition operator without an expression to repeat");
    *out = std::move(concat->asts.back());
    concat->asts.pop_back();
    return true;
  }

  bool push_repetition(ConcatState* concat, AstPtr operand, uint32_t min,
                       uint64_t max, bool greedy) {
    auto rep = std::make_unique<Ast>();
    rep->kind = AstKind::Repetition;
    rep->span = Span{operand->span.start, off_safe()};
    rep->min = min;
    rep->max = max;
    rep->greedy = greedy;
    rep->height = operand->height + 1;
    rep->children.push_back(std::move(operand));
    if (!check_height(*rep)) return false;
    concat->asts.push_back(std::move(rep));
    return true;
  }

  bool parse_uncounted_repetition(ConcatState* concat, uint32_t min,
                                  uint64_t max) {
    AstPtr operand;
    if (!take_operand(concat, span_char(), &operand)) return false;
    bool greedy = true;
    if (bump() && ch() == '?') {
      greedy = false;
      bump();
    }
    return push_repetition(concat, std::move(operand), min, max, greedy);
  }

  // Digits with optional surrounding white space (always allowed).
  bool parse_decimal(uint32_t* out, const char* empty_message) {
    while (!eof() && is_unicode_white_space(ch())) bump();
    size_t start = pos_;
    uint64_t v = 0;
    bool overflow = false;
    size_t digits = 0;
    while (!eof() && ch() >= '0' && ch() <= '9') {
      v = v * 10 + (ch() - '0');
      if (v > UINT32_MAX) overflow = true;
      ++digits;
      bump_and_bump_space();
    }
    Span span{off_at(start), off_safe()};
    while (!eof() && is_unicode_white_space(ch())) bump_and_bump_space();
    if (digits == 0) return fail(span, empty_message);
    if (overflow) return fail(span, "repetition count is too large");
    *out = static_cast<uint32_t>(v);
    return true;
  }

  bool parse_counted_repetition(ConcatState* concat) {
    uint32_t start = off();
    AstPtr operand;
    if (!take_operand(concat, span_char(), &operand)) return false;
    const char* unclosed = "unclosed counted repetition";
    if (!bump_and_bump_space()) return fail(Span{start, off_safe()}, unclosed);
    uint32_t min = 0;
    if (!parse_decimal(&min, "counted repetition needs a number")) return false;
    uint64_t max = min;
    if (eof()) return fail(Span{start, off_safe()}, unclosed);
    if (ch() == ',') {
      if (!bump_and_bump_space()) return fail(Span{start, off_safe()}, unclosed);
      if (ch() != '}') {
        uint32_t bound = 0;
        if (!parse_decimal(&bound, "counted repetition needs a number"))
          return false;
        max = bound;
      } else {
        max = kUnbounded;
      }
    }
    if (eof() || ch() != '}') return fail(Span{start, off_safe()}, unclosed);
    bool greedy = true;
    if (bump_and_bump_space() && ch() == '?') {
      greedy = false;
      bump();
    }
    if (max != kUnbounded && min > max)
      return fail(Span{start, off_safe()},
                  "invalid repetition range: the minimum exceeds the maximum");
    return push_repetition(concat, std::move(operand), min, max, greedy);
  }

  // ---------------------------------------------------------- primitives
  AstPtr make_literal(Span span, uint32_t c, LitKind kind) {
    auto a = std::make_unique<Ast>();
    a->kind = AstKind::Literal;
    a->span = span;
    a->c = c;
    a->lit = kind;
    return a;
  }

  AstPtr make_assertion(Span span, AssertKind k) {
    auto a = std::make_unique<Ast>();
    a->kind = AstKind::Assertion;
    a->span = span;
    a->assertion = k;
    return a;
  }

  AstPtr parse_primitive() {
    uint32_t c = ch();
    if (c == '\\') return parse_escape();
    Span span = span_char();
    bump();
    if (c == '.') {
      auto a = std::make_unique<Ast>();
      a->kind = AstKind::Dot;
      a->span = span;
      return a;
    }
    if (c == '^') return make_assertion(span, AssertKind::StartLine);
    if (c == '$') return make_assertion(span, AssertKind::EndLine);
    return make_literal(span, c, LitKind::Verbatim);
  }

  AstPtr parse_escape() {
    uint32_t start = off();
    if (!bump()) {
      fail(Span{start, off_safe()}, "incomplete escape sequence at the end of the pattern");
      return nullptr;
    }
    uint32_t c = ch();
    if (c >= '0' && c <= '9') {
      fail(Span{start, span_char().end},
           "backreferences and octal escapes are not supported");
      return nullptr;
    }
    if (c == 'x' || c == 'u' || c == 'U') {
      AstPtr lit = parse_hex();
      if (lit) lit->span.start = start;
      return lit;
    }
    if (c == 'p' || c == 'P') {
      AstPtr cls = parse_unicode_class();
      if (cls) cls->span.start = start;
      return cls;
    }
    if (c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' ||
        c == 'W') {
      auto a = std::make_unique<Ast>();
      a->kind = AstKind::ClassPerl;
      a->negated = c == 'D' || c == 'S' || c == 'W';
      a->perl = (c == 'd' || c == 'D')   ? PerlKind::Digit
                : (c == 's' || c == 'S') ? PerlKind::Space
                                         : PerlKind::Word;
      bump();
      a->span = Span{start, off_safe()};
      return a;
    }
    bump();
    Span span{start, off_safe()};
    if (is_escapeable_character(c)) return make_literal(span, c, LitKind::Escaped);
    switch (c) {
      case 'a': return make_literal(span, 0x07, LitKind::Escaped);
      case 'f': return make_literal(span, 0x0C, LitKind::Escaped);
      case 't': return make_literal(span, '\t', LitKind::Escaped);
      case 'n': return make_literal(span, '\n', LitKind::Escaped);
      case 'r': return make_literal(span, '\r', LitKind::Escaped);
      case 'v': return make_literal(span, 0x0B, LitKind::Escaped);
      case 'A': return make_assertion(span, AssertKind::StartText);
      case 'z': return make_assertion(span, AssertKind::EndText);
      case 'B': return make_assertion(span, AssertKind::NotWordBoundary);
      case '<': return make_assertion(span, AssertKind::WordStart);
      case '>': return make_assertion(span, AssertKind::WordEnd);
      case 'b': {
        AssertKind kind = AssertKind::WordBoundary;
        if (!eof() && ch() == '{') {
          int r = maybe_parse_special_word_boundary(start, &kind);
          if (r < 0) return nullptr;
        }
        return make_assertion(Span{start, off_safe()}, kind);
      }
      default:
        fail(span, "unrecognized escape sequence");
        return nullptr;
    }
  }

  // 1: parsed a special boundary, 0: not one (position restored), -1: error.
  int maybe_parse_special_word_boundary(uint32_t wb_start, AssertKind* kind) {
    auto valid = [](uint32_t c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    };
    size_t start = pos_;
    if (!bump_and_bump_space()) {
      fail(Span{wb_start, off_safe()},
           "unexpected end of pattern after \\b{");
      return -1;
    }
    size_t start_contents = pos_;
    if (!valid(ch())) {
      pos_ = start;
      return 0;
    }
    std::string name;
    while (!eof() && valid(ch())) {
      name.push_back(static_cast<char>(ch()));
      bump_and_bump_space();
    }
    if (eof() || ch() != '}') {
      fail(Span{off_at(start), off_safe()}, "unclosed special word boundary");
      return -1;
    }
    uint32_t end = off();
    bump();
    if (name == "start") {
      *kind = AssertKind::WordStart;
    } else if (name == "end") {
      *kind = AssertKind::WordEnd;
    } else if (name == "start-half") {
      *kind = AssertKind::WordStartHalf;
    } else if (name == "end-half") {
      *kind = AssertKind::WordEndHalf;
    } else {
      fail(Span{off_at(start_contents), end},
           "unrecognized special word boundary (expected start, end, "
           "start-half or end-half)");
      return -1;
    }
    return 1;
  }

  AstPtr parse_hex() {
    uint32_t kind_char = ch();
    int digits = kind_char == 'x' ? 2 : kind_char == 'u' ? 4 : 8;
    if (!bump_and_bump_space()) {
      fail(span_here_safe(), "incomplete escape sequence at the end of the pattern");
      return nullptr;
    }
    if (ch() == '{') return parse_hex_brace();
    uint32_t start = off();
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
      if (i > 0 && !bump_and_bump_space()) {
        fail(span_here_safe(), "incomplete escape sequence at the end of the pattern");
        return nullptr;
      }
      if (!is_hex(ch())) {
        fail(span_char(), "invalid hexadecimal digit");
        return nullptr;
      }
      v = v * 16 + hex_value(ch());
    }
    bump_and_bump_space();
    uint32_t end = off_safe();
    if (v > kMaxCodePoint || (v >= 0xD800 && v <= 0xDFFF)) {
      fail(Span{start, end}, "escape is not a Unicode scalar value");
      return nullptr;
    }
    return make_literal(Span{start, end}, static_cast<uint32_t>(v),
                        digits == 2 ? LitKind::HexByte : LitKind::HexOther);
  }

  AstPtr parse_hex_brace() {
    uint32_t brace = off();
    uint32_t start = span_char().end;
    uint64_t v = 0;
    bool any = false, overflow = false;
    while (bump_and_bump_space() && ch() != '}') {
      if (!is_hex(ch())) {
        fail(span_char(), "invalid hexadecimal digit");
        return nullptr;
      }
      v = v * 16 + hex_value(ch());
      if (v > UINT32_MAX) overflow = true;
      any = true;
    }
    if (eof()) {
      fail(Span{brace, off_safe()}, "unclosed hexadecimal escape");
      return nullptr;
    }
    uint32_t end = off();
    bump_and_bump_space();
    if (!any) {
      fail(Span{brace, off_safe()}, "empty hexadecimal escape");
      return nullptr;
    }
    if (overflow || v > kMaxCodePoint || (v >= 0xD800 && v <= 0xDFFF)) {
      fail(Span{start, end}, "escape is not a Unicode scalar value");
      return nullptr;
    }
    return make_literal(Span{start, off_safe()}, static_cast<uint32_t>(v),
                        LitKind::HexOther);
  }

  AstPtr parse_unicode_class() {
    bool negated = ch() == 'P';
    if (!bump_and_bump_space()) {
      fail(span_here_safe(), "incomplete escape sequence at the end of the pattern");
      return nullptr;
    }
    auto a = std::make_unique<Ast>();
    a->kind = AstKind::ClassUnicode;
    UnicodeQuery& q = a->query;
    if (ch() == '{') {
      std::string name;
      while (bump_and_bump_space() && ch() != '}') {
        char buf[4];
        size_t n = encode_utf8(ch(), buf);
        name.append(buf, n);
      }
      if (eof()) {
        fail(span_here_safe(), "unclosed Unicode class \\p{...}");
        return nullptr;
      }
      bump();
      size_t i;
      if ((i = name.find("!=")) != std::string::npos) {
        q.has_value = true;
        q.name = name.substr(0, i);
        q.value = name.substr(i + 2);
        negated = !negated;
      } else if ((i = name.find(':')) != std::string::npos) {
        q.has_value = true;
        q.name = name.substr(0, i);
        q.value = name.substr(i + 1);
      } else if ((i = name.find('=')) != std::string::npos) {
        q.has_value = true;
        q.name = name.substr(0, i);
        q.value = name.substr(i + 1);
      } else {
        q.name = std::move(name);
      }
    } else {
      uint32_t c = ch();
      if (c == '\\') {
        fail(span_char(), "invalid Unicode class name");
        return nullptr;
      }
      bump_and_bump_space();
      char buf[4];
      size_t n = encode_utf8(c, buf);
      q.name.assign(buf, n);
    }
    q.negated = negated;
    a->span.end = off_safe();
    return a;
  }

  // ---------------------------------------------------------- classes
  SetPtr union_into_item(UnionState* u, uint32_t end) {
    auto s = std::make_unique<ClassSet>();
    if (u->items.empty()) {
      s->kind = SetKind::Empty;
      s->span = Span{u->start, u->start};
      return s;
    }
    if (u->items.size() == 1) {
      SetPtr only = std::move(u->items[0]);
      u->items.clear();
      return only;
    }
    s->kind = SetKind::Union;
    s->span = Span{u->start, end};
    int h = 0;
    for (auto& x : u->items) h = std::max(h, x->height);
    s->height = h + 1;
    s->items = std::move(u->items);
    u->items.clear();
    if (!check_height(*s)) return nullptr;
    return s;
  }

  SetPtr pop_class_op(SetPtr rhs) {
    if (class_stack_.empty() || !class_stack_.back().is_op) return rhs;
    ClassState st = std::move(class_stack_.back());
    class_stack_.pop_back();
    auto s = std::make_unique<ClassSet>();
    s->kind = SetKind::BinaryOp;
    s->op = st.op;
    s->span = Span{st.lhs->span.start, rhs->span.end};
    s->height = std::max(st.lhs->height, rhs->height) + 1;
    s->items.push_back(std::move(st.lhs));
    s->items.push_back(std::move(rhs));
    if (!check_height(*s)) return nullptr;
    return s;
  }

  bool push_class_op(SetOp op, UnionState* u) {
    SetPtr item = union_into_item(u, off_safe());
    if (!item) return false;
    SetPtr lhs = pop_class_op(std::move(item));
    if (!lhs) return false;
    ClassState st;
    st.is_op = true;
    st.op = op;
    st.lhs = std::move(lhs);
    class_stack_.push_back(std::move(st));
    u->items.clear();
    u->start = off_safe();
    return true;
  }

  bool unclosed_class() {
    for (size_t i = class_stack_.size(); i-- > 0;) {
      if (!class_stack_[i].is_op)
        return fail(Span{class_stack_[i].set->span.start,
                         class_stack_[i].set->span.start + 1},
                    "unclosed character class");
    }
    return fail(span_here_safe(), "unclosed character class");
  }

  bool push_class_open(UnionState* parent) {
    uint32_t start = off();
    const char* unclosed = "unclosed character class";
    if (!bump_and_bump_space()) return fail(Span{start, start + 1}, unclosed);
    bool negated = false;
    if (ch() == '^') {
      negated = true;
      if (!bump_and_bump_space()) return fail(Span{start, start + 1}, unclosed);
    }
    UnionState nested;
    nested.start = off();
    while (ch() == '-') {
      auto lit = std::make_unique<ClassSet>();
      lit->kind = SetKind::Literal;
      lit->span = span_char();
      lit->c = '-';
      nested.items.push_back(std::move(lit));
      if (!bump_and_bump_space()) return fail(Span{start, start + 1}, unclosed);
    }
    if (nested.items.empty() && ch() == ']') {
      auto lit = std::make_unique<ClassSet>();
      lit->kind = SetKind::Literal;
      lit->span = span_char();
      lit->c = ']';
      nested.items.push_back(std::move(lit));
      if (!bump_and_bump_space()) return fail(Span{start, start + 1}, unclosed);
    }
    ClassState st;
    st.is_op = false;
    st.parent = std::move(*parent);
    st.set = std::make_unique<ClassSet>();
    st.set->kind = SetKind::Bracketed;
    st.set->negated = negated;
    st.set->span = Span{start, start};
    class_stack_.push_back(std::move(st));
    *parent = std::move(nested);
    return true;
  }

  // Returns the finished top-level class through *done.
  bool pop_class(UnionState* nested, SetPtr* done) {
    SetPtr item = union_into_item(nested, off());
    if (!item) return false;
    SetPtr content = pop_class_op(std::move(item));
    if (!content) return false;
    ClassState st = std::move(class_stack_.back());
    class_stack_.pop_back();
    bump();
    SetPtr set = std::move(st.set);
    set->span.end = off_safe();
    set->height = content->height + 1;
    set->items.push_back(std::move(content));
    if (!check_height(*set)) return false;
    if (class_stack_.empty()) {
      *done = std::move(set);
      return true;
    }
    *nested = std::move(st.parent);
    nested->items.push_back(std::move(set));
    return true;
  }

  bool maybe_parse_ascii_class(SetPtr* out) {
    size_t start = pos_;
    bool negated = false;
    auto restore = [&] {
      pos_ = start;
      return false;
    };
    if (!bump() || ch() != ':') return restore();
    if (!bump()) return restore();
    if (ch() == '^') {
      negated = true;
      if (!bump()) return restore();
    }
    size_t name_start = pos_;
    while (ch() != ':' && bump()) {
    }
    if (eof()) return restore();
    std::string_view name =
        pattern_.substr(off_at(name_start), off() - off_at(name_start));
    if (!bump_if(":]")) return restore();
    static const struct {
      const char* name;
      AsciiKind kind;
    } kNames[] = {
        {"alnum", AsciiKind::Alnum}, {"alpha", AsciiKind::Alpha},
        {"ascii", AsciiKind::Ascii}, {"blank", AsciiKind::Blank},
        {"cntrl", AsciiKind::Cntrl}, {"digit", AsciiKind::Digit},
        {"graph", AsciiKind::Graph}, {"lower", AsciiKind::Lower},
        {"print", AsciiKind::Print}, {"punct", AsciiKind::Punct},
        {"space", AsciiKind::Space}, {"upper", AsciiKind::Upper},
        {"word", AsciiKind::Word},   {"xdigit", AsciiKind::Xdigit},
    };
    for (const auto& n : kNames) {
      if (name == n.name) {
        auto s = std::make_unique<ClassSet>();
        s->kind = SetKind::Ascii;
        s->ascii = n.kind;
        s->negated = negated;
        s->span = Span{off_at(start), off_safe()};
        *out = std::move(s);
        return true;
      }
    }
    return restore();
  }

  // A class item that may be the first end of a range.
  AstPtr parse_set_class_item() {
    if (ch() == '\\') return parse_escape();
    AstPtr lit = make_literal(span_char(), ch(), LitKind::Verbatim);
    bump();
    return lit;
  }

  SetPtr prim_into_set_item(AstPtr prim) {
    auto s = std::make_unique<ClassSet>();
    s->span = prim->span;
    switch (prim->kind) {
      case AstKind::Literal:
        s->kind = SetKind::Literal;
        s->c = prim->c;
        s->lit = prim->lit;
        return s;
      case AstKind::ClassUnicode:
        s->kind = SetKind::Unicode;
        s->query = std::move(prim->query);
        return s;
      case AstKind::ClassPerl:
        s->kind = SetKind::Perl;
        s->perl = prim->perl;
        s->negated = prim->negated;
        return s;
      default:
        fail(prim->span, "this escape sequence is not allowed in a character class");
        return nullptr;
    }
  }

  SetPtr parse_set_class_range() {
    AstPtr prim1 = parse_set_class_item();
    if (!prim1) return nullptr;
    bump_space();
    if (eof()) {
      unclosed_class();
      return nullptr;
    }
    uint32_t next;
    bool has_next = peek_space(&next);
    if (ch() != '-' || (has_next && (next == ']' || next == '-'))) {
      return prim_into_set_item(std::move(prim1));
    }
    if (!bump_and_bump_space()) {
      unclosed_class();
      return nullptr;
    }
    AstPtr prim2 = parse_set_class_item();
    if (!prim2) return nullptr;
    Span span{prim1->span.start, prim2->span.end};
    if (prim1->kind != AstKind::Literal || prim2->kind != AstKind::Literal) {
      fail(prim1->kind != AstKind::Literal ? prim1->span : prim2->span,
           "a range boundary must be a single character");
      return nullptr;
    }
    if (prim1->c > prim2->c) {
      fail(span, "invalid range: the start is greater than the end");
      return nullptr;
    }
    auto s = std::make_unique<ClassSet>();
    s->kind = SetKind::Range;
    s->span = span;
    s->c = prim1->c;
    s->lit = prim1->lit;
    s->c2 = prim2->c;
    s->lit2 = prim2->lit;
    return s;
  }

  SetPtr parse_set_class() {
    UnionState u;
    u.start = off();
    while (true) {
      bump_space();
      if (eof()) {
        unclosed_class();
        return nullptr;
      }
      uint32_t c = ch(), nx = 0;
      if (c == '[') {
        if (!class_stack_.empty()) {
          SetPtr ascii;
          if (maybe_parse_ascii_class(&ascii)) {
            u.items.push_back(std::move(ascii));
            continue;
          }
        }
        if (!push_class_open(&u)) return nullptr;
      } else if (c == ']') {
        SetPtr done;
        if (!pop_class(&u, &done)) return nullptr;
        if (done) return done;
      } else if (c == '&' && peek(&nx) && nx == '&') {
        pos_ += 2;
        if (!push_class_op(SetOp::Intersection, &u)) return nullptr;
      } else if (c == '-' && peek(&nx) && nx == '-') {
        pos_ += 2;
        if (!push_class_op(SetOp::Difference, &u)) return nullptr;
      } else if (c == '~' && peek(&nx) && nx == '~') {
        pos_ += 2;
        if (!push_class_op(SetOp::SymmetricDifference, &u)) return nullptr;
      } else {
        SetPtr item = parse_set_class_range();
        if (!item) return nullptr;
        u.items.push_back(std::move(item));
      }
    }
  }

  std::string_view pattern_;
  std::vector<uint32_t> chars_;
  std::vector<uint32_t> offsets_;
  size_t pos_ = 0;
  bool ignore_space_ = false;
  std::vector<GroupState> stack_;
  std::vector<ClassState> class_stack_;
  std::vector<std::string> names_;
  SyntaxError* err_ = nullptr;
};

}  // namespace

std::unique_ptr<Ast> parse_pattern(std::string_view pattern, SyntaxError* err) {
  Parser p(pattern);
  return p.parse(err);
}

size_t encode_utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace tsl::rx
