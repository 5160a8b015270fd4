"""Random grammars and texts for tessaline, and the checks that every
method path agrees with the others.

A case is JSON data: a grammar description (nested lists, see ``build``)
and a few texts. ``check_case`` builds the grammar and runs every method of
its class, plus the same questions asked through two wrappers that answer
with the generic drivers (``MatchFirst([x])`` and a ``Forward`` set to x),
and reports each disagreement as a string. The same module serves the
replay of tests/fuzz_corpus, the short seeded run of the test-suite and the
long runs:

    python tools/fuzz_tessaline.py --seed 1 --cases 200000 [--jobs 2]
    python tools/fuzz_tessaline.py --seconds 600 --jobs 2
    python tools/fuzz_tessaline.py --replay tests/fuzz_corpus/*.json

A long run executes each case in worker processes, so that a crash ends one
worker, not the run: the case that crashed is written out as JSON and the
run goes on.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import subprocess
import sys
import time

import tessaline as ts

# ---------------------------------------------------------------------------
# Pools

NON_ASCII = ["é", "ÿ", "É", "\xa0", "ß", "中", "😀", "\u0301", "Ā", "\x80"]
WHITESPACE = [" ", "\t", "\n", "\r", "\x0b", "\x0c", "  ", "\r\n", " \n "]
ASCII_BITS = list("abcxyzAB019_-+*/()\"'\\.,;#") + ["if", "ab", "abc", "x1"]
WORD_SETS = ["abc", "ab", "a", "xyz", "0123456789", "é", "éa", "ÿ", "\xa0b", "中a",
             "ABCDEFGHIJ", "_", "b"]
REGEX_POOL = [
    "a", "a+", "[a-c]+", "[abc]", "[ab\\-]", "\\w+", "\\d+", "\\s+", "\\s*", "x*", "a*",
    ".", ".+", "é", "[^x]", "[é]", "(a|b)c", "^a", "a$", "\\bab\\b", "a{2,3}", "(?i)ab",
    "", "\\W", "(?s).", "[[:alpha:]]+", "\\p{L}", "\\pL+", "(?-u:\\w)", "ab|a", "(?m)^x",
    "\\x{e9}", "[\\d]", "\\S+", "(a*)*", "[a-z&&b]", "(", "[", "a{1000}", "(?x) a # c",
]
REGEX_ATOMS = ["a", "b", "é", ".", "\\w", "\\d", "\\s", "[a-c]", "[^a]", "(a|b)", "\\b",
               "^", "$", "x", "中", "(?i)A"]
QUANTS = ["", "", "*", "+", "?", "{2}", "{1,3}", "*?"]


def load_regex_vectors():
    """Extends the pattern pool from a vector file named in
    TESSALINE_FUZZ_REGEX_VECTORS (long runs only: it changes the cases a
    seed gives)."""
    path = os.environ.get("TESSALINE_FUZZ_REGEX_VECTORS")
    if not path:
        return
    with open(path) as f:
        data = json.load(f)
    for case in data.get("cases", []):
        if case.get("mode") != "error" and case["pattern"] not in REGEX_POOL:
            REGEX_POOL.append(case["pattern"])

LEAF_CLASSES = ["Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "Char", "Word",
                "Regex", "QuotedString", "Empty", "NoMatch", "LineStart", "LineEnd",
                "StringStart", "StringEnd", "rest_of_line", "one_of", "str"]
WRAPPERS = ["Optional", "ZeroOrMore", "OneOrMore", "Group", "Suppress", "Combine",
            "SkipTo", "Exactly"]
MULTI = ["And", "MatchFirst", "Or"]

# matches rule of each class (full: element must cover the text up to
# whitespace; prefix: element must match at offset 0)
PREFIX_CLASSES = {"CaselessKeyword", "CaselessLiteral", "Char", "Combine", "Empty", "LineEnd",
                  "LineStart", "NoMatch", "OneOrMore", "SkipTo", "StringEnd", "StringStart",
                  "ZeroOrMore", "rest_of_line"}
# Classes whose search_string rows are not their parse tokens (spans vs tokens)
SPAN_NOT_TOKEN = {"CaselessLiteral", "CaselessKeyword", "QuotedString"}
# Normal-kind classes: their generic search rows are the matched spans.
NORMAL_CLASSES = {"Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "Char", "Word",
                  "Regex", "QuotedString", "Combine", "SkipTo", "Empty", "NoMatch",
                  "LineStart", "LineEnd", "StringStart", "StringEnd", "rest_of_line"}
# Normal children whose And.parse_string token is the span rather than the
# child's parse token; the And body is then compared by outcome only.
AND_TOKEN_DIFFERS = {"CaselessLiteral", "CaselessKeyword", "QuotedString", "LineEnd",
                     "rest_of_line", "SkipTo", "Regex", "Combine", "empty text"}

MARK = "\ue000"  # never produced by the generator


def fast(cls_name: str, method: str) -> bool:
    """True when the class answers the method with a specialised body
    (those carry a description in their docstring)."""
    cls = getattr(ts, cls_name, None)
    meth = getattr(cls, method, None)
    return bool(meth is not None and meth.__doc__)


# ---------------------------------------------------------------------------
# Grammar generation


class Gen:
    def __init__(self, rng: random.Random):
        self.rng = rng
        self.nodes = 0
        self.forwards = 0
        self.open_forwards: list[int] = []

    def pick(self, seq):
        return seq[self.rng.randrange(len(seq))]

    def small_text(self, nonascii=0.25):
        r = self.rng
        parts = []
        for _ in range(r.choice([0, 1, 1, 1, 2, 3])):
            if r.random() < nonascii:
                parts.append(self.pick(NON_ASCII))
            else:
                parts.append(self.pick(ASCII_BITS))
        return "".join(parts)

    def regex(self):
        r = self.rng
        if r.random() < 0.5:
            return self.pick(REGEX_POOL)
        return "".join(self.pick(REGEX_ATOMS) + self.pick(QUANTS)
                       for _ in range(r.randint(1, 3)))

    def leaf(self):
        r = self.rng
        c = self.pick(LEAF_CLASSES)
        if c in ("Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "str"):
            return [c, self.small_text()]
        if c == "Char":
            s = self.small_text(0.4) or self.pick(["a", "é"])
            return [c, s]
        if c == "Word":
            init = self.pick(WORD_SETS)
            body = None if r.random() < 0.5 else self.pick(WORD_SETS + [""])
            return [c, init, body]
        if c == "Regex":
            return [c, self.regex()]
        if c == "QuotedString":
            q = self.pick(['"', "'", '"', "", "é", "|"])
            esc = self.pick([None, None, "\\", "", q or '"', "é"])
            return [c, q, esc, r.random() < 0.3, r.random() < 0.6]
        if c == "one_of":
            words = [self.small_text(0.2) or "a" for _ in range(r.randint(1, 4))]
            return [c, " ".join(words)]
        return [c]

    def node(self, depth):
        r = self.rng
        self.nodes += 1
        if self.open_forwards and r.random() < 0.12:
            return ["Ref", self.pick(self.open_forwards)]
        if depth <= 0 or self.nodes > 14 or r.random() < 0.35:
            return self.leaf()
        roll = r.random()
        if roll < 0.12 and self.forwards < 2:
            fid = self.forwards
            self.forwards += 1
            if r.random() < 0.15:
                return ["Forward", fid, None, "ilshift"]
            self.open_forwards.append(fid)
            if r.random() < 0.8:
                # recursion behind something that consumes text
                lead = self.leaf()
                target = ["And", [lead, ["Optional", ["Ref", fid]], self.leaf()]]
                if r.random() < 0.5:
                    target = ["MatchFirst", [target, self.node(depth - 1)]]
            else:
                target = self.node(depth - 1)
            self.open_forwards.remove(fid)
            return ["Forward", fid, target, self.pick(["ilshift", "set"])]
        if roll < 0.55:
            c = self.pick(WRAPPERS)
            child = self.node(depth - 1)
            if c == "Exactly":
                n = self.pick([0, 1, 1, 2, 3, 2**64 - 1, 2**63])
                return [c, child, n]
            return [c, child]
        c = self.pick(MULTI)
        n = r.randint(0 if c == "MatchFirst" else 2, 4)
        return [c, [self.node(depth - 1) for _ in range(n)]]


def random_grammar(rng: random.Random):
    return Gen(rng).node(rng.randint(1, 4))


def literals_of(spec, out=None):
    """Texts that occur in the grammar, to seed texts that match."""
    if out is None:
        out = []
    if isinstance(spec, list):
        if spec and spec[0] in ("Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "str",
                                "Char", "Word", "one_of") and len(spec) > 1 and isinstance(spec[1], str):
            s = spec[1]
            if spec[0] == "one_of":
                out.extend(s.split())
            elif spec[0] in ("Char", "Word"):
                out.extend(s[:3])
            else:
                out.append(s)
                if spec[0].startswith("Caseless"):
                    out.append(s.upper())
        elif spec and spec[0] == "QuotedString":
            q = spec[1] or '"'
            out.append(q + "ab" + q)
        for item in spec[1:]:
            literals_of(item, out)
    return out


def random_text(rng: random.Random, spec, max_parts=14):
    pool = literals_of(spec)
    parts = []
    for _ in range(rng.randint(0, max_parts)):
        roll = rng.random()
        if pool and roll < 0.4:
            parts.append(rng.choice(pool))
        elif roll < 0.6:
            parts.append(rng.choice(WHITESPACE))
        elif roll < 0.75:
            parts.append(rng.choice(NON_ASCII))
        else:
            parts.append(rng.choice(ASCII_BITS))
    text = "".join(parts)
    if rng.random() < 0.15 and text:
        # a text that repeats its first block (period shortcuts)
        block = text[: rng.randint(1, min(len(text), 12))]
        text = block * rng.randint(2, 24) + block[: rng.randint(0, len(block))]
    return text


FAST_LEAVES = ["Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "Char", "Word", "Regex"]


def fast_leaf(gen: Gen):
    """A leaf of one of the classes with specialised bodies."""
    while True:
        spec = gen.leaf()
        if spec[0] in FAST_LEAVES:
            return spec


def random_case(rng: random.Random):
    roll = rng.random()
    if roll < 0.25:
        spec = fast_leaf(Gen(rng))
    elif roll < 0.4:
        g = Gen(rng)
        spec = ["And", [fast_leaf(g) if rng.random() < 0.6 else g.node(1) for _ in range(rng.randint(2, 4))]]
    else:
        spec = random_grammar(rng)
    texts = [random_text(rng, spec) for _ in range(rng.randint(1, 3))]
    return {"grammar": spec, "texts": texts}


# ---------------------------------------------------------------------------
# Building


class BuildError(Exception):
    pass


def build(spec, env=None):
    """Builds the element a grammar description stands for.

    ["Literal", s] and the other one-string leaves; ["Word", init, body];
    ["Regex", pattern]; ["QuotedString", quote, esc, multiline, unquote];
    ["one_of", words]; ["str", s] (a Literal, after checking that a plain
    str is refused as an operand);
    ["Empty"] and the other markers; wrappers [name, child] and
    ["Exactly", child, count]; ["And", [children]] (joined with +),
    ["Or", [children]] (joined with |), ["MatchFirst", [children]] (the
    constructor); ["Forward", id, target or None, "ilshift" | "set"] and
    ["Ref", id] for a reference to an enclosing Forward.
    """
    if env is None:
        env = {}
    kind = spec[0]
    try:
        if kind in ("Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "Char", "Regex"):
            return getattr(ts, kind)(spec[1])
        if kind == "str":
            # operators take elements only: a plain str is refused
            try:
                ts.Empty() + spec[1]
            except ValueError:
                return ts.Literal(spec[1])
            raise BuildError("a str was taken as an operand")
        if kind == "Word":
            return ts.Word(spec[1]) if spec[2] is None else ts.Word(spec[1], spec[2])
        if kind == "QuotedString":
            return ts.QuotedString(spec[1], esc_char=spec[2], multiline=spec[3], unquote=spec[4])
        if kind == "one_of":
            return ts.one_of(spec[1])
        if kind in ("Empty", "NoMatch", "LineStart", "LineEnd", "StringStart", "StringEnd",
                    "rest_of_line"):
            return getattr(ts, kind)()
        if kind == "Exactly":
            return ts.Exactly(build(spec[1], env), spec[2])
        if kind in WRAPPERS:
            return getattr(ts, kind)(build(spec[1], env))
        if kind == "MatchFirst":
            return ts.MatchFirst([build(c, env) for c in spec[1]])
        if kind in ("And", "Or"):
            items = spec[1]
            acc = build(items[0], env)
            for c in items[1:]:
                right = build(c, env)
                if kind == "And":
                    acc = acc + right
                elif type(acc).__name__ == "And":
                    acc = ts.MatchFirst([acc, right])
                else:
                    acc = acc | right
            return acc
        if kind == "Forward":
            f = ts.Forward()
            env[spec[1]] = f
            if spec[2] is not None:
                target = build(spec[2], env)
                if spec[3] == "set":
                    f.set(target)
                else:
                    f <<= target
            return f
        if kind == "Ref":
            return env[spec[1]]
    except (ValueError, TypeError, OverflowError) as e:
        raise BuildError(f"{kind}: {type(e).__name__}: {e}") from e
    raise BuildError(f"unknown node {kind!r}")


# ---------------------------------------------------------------------------
# Checking


class Fresh(str):
    """A str of its own identity, so that equal texts count as different
    items of a list."""


def fresh(s):
    return Fresh(s)


def call(fn, *args):
    """(tag, value): ("ok", result), ("ValueError", msg), ("RecursionError", msg)
    or ("other", "Type: msg") for anything else."""
    try:
        return "ok", fn(*args)
    except RecursionError as e:
        return "RecursionError", str(e)
    except UnicodeError as e:  # a ValueError, but never a parse failure
        return "other", f"{type(e).__name__}: {e}"
    except ValueError as e:
        return "ValueError", str(e)
    except Exception as e:  # noqa: BLE001 - every other exception is a finding
        return "other", f"{type(e).__name__}: {e}"


def valid(obj, depth=0):
    """Every str in a result encodes as UTF-8; only list/str/int/bool appear."""
    if isinstance(obj, str):
        if type(obj) is not str and not isinstance(obj, Fresh):
            return f"unexpected str subclass {type(obj).__name__}"
        try:
            obj.encode("utf-8")
        except UnicodeEncodeError:
            return f"invalid str {obj!r}"
        return None
    if isinstance(obj, list):
        if type(obj) is not list:
            return "unexpected list subclass"
        for item in obj:
            err = valid(item, depth + 1)
            if err:
                return err
        return None
    if depth == 0 and type(obj) in (int, bool):
        return None
    return f"unexpected object {type(obj).__name__}"


class Checker:
    def __init__(self, x, cls):
        self.x = x
        self.cls = cls
        self.proxy = ts.MatchFirst([x])
        self.fwd = ts.Forward()
        self.fwd <<= x
        self.problems: list[str] = []
        self.calls = 0

    def run(self, obj, method, *args, allowed=("ok", "RecursionError")):
        self.calls += 1
        tag, val = call(getattr(obj, method), *args)
        who = self.cls if obj is self.x else ("MatchFirst[x]" if obj is self.proxy else "Forward[x]")
        if tag not in allowed:
            self.problems.append(f"{who}.{method}{_short(args)} raised {tag}: {val}")
            return None
        if tag == "ok":
            err = valid(val)
            if err:
                self.problems.append(f"{who}.{method}{_short(args)}: {err}")
        return tag, val

    def agree(self, what, a, b):
        if a is None or b is None:
            return
        if a[0] == "RecursionError" or b[0] == "RecursionError":
            return
        if a != b:
            self.problems.append(f"{what}: {a!r} != {b!r}")

    # -- single text ------------------------------------------------------
    def text(self, s):
        x, P, F, cls = self.x, self.proxy, self.fwd, self.cls
        # matches
        m = self.run(x, "matches", s)
        if cls in PREFIX_CLASSES:
            ref = self.run(P, "parse_batch_count", [fresh(s)])
            if ref and ref[0] == "ok":
                ref = ("ok", ref[1] == 1)
        else:
            ref = self.run(P, "matches", s)
            self.agree(f"matches via MatchFirst/Forward on {s!r}", ref, self.run(F, "matches", s))
        self.agree(f"{cls}.matches({s!r}) vs try_match_at rule", m, ref)

        # counts
        c = self.run(x, "search_string_count", s)
        cp = self.run(P, "search_string_count", s)
        cf = self.run(F, "search_string_count", s)
        self.agree(f"generic counts on {s!r}", cp, cf)
        rows = self.run(x, "search_string", s)
        prow = self.run(P, "search_string", s)
        frow = self.run(F, "search_string", s)
        self.agree(f"generic rows on {s!r}", prow, frow)
        regex_fast = cls == "Regex" and fast("Regex", "search_string")
        if regex_fast:
            if c and rows and c[0] == rows[0] == "ok" and c[1] != len(rows[1]):
                self.problems.append(f"Regex count {c[1]} != rows {len(rows[1])} on {s!r}")
        else:
            self.agree(f"{cls}.search_string_count({s!r}) vs generic scan", c, cp)
            if cp and prow and cp[0] == prow[0] == "ok" and cp[1] < len(prow[1]):
                self.problems.append(f"generic count {cp[1]} < rows {len(prow[1])} on {s!r}")

        # rows
        lit_fast = cls in ("Literal", "Keyword") and fast(cls, "search_string")
        if rows and prow and rows[0] == prow[0] == "ok" and not regex_fast:
            if lit_fast:
                # one row per counted occurrence, zero-width ones included
                if c and c[0] == "ok" and len(rows[1]) != c[1]:
                    self.problems.append(f"{cls}.search_string rows {len(rows[1])} != count {c[1]} on {s!r}")
                if rows[1] and any(r != rows[1][0] for r in rows[1]):
                    self.problems.append(f"{cls}.search_string rows differ on {s!r}")
            elif cls in SPAN_NOT_TOKEN:
                if len(rows[1]) != len(prow[1]):
                    self.problems.append(f"{cls}.search_string {len(rows[1])} rows vs generic {len(prow[1])} on {s!r}")
            elif rows[1] != prow[1]:
                self.problems.append(f"{cls}.search_string({s!r}) = {rows[1]!r} vs generic {prow[1]!r}")

        # flat search
        if hasattr(x, "_search_string_flat"):
            flat = self.run(x, "_search_string_flat", s)
            if flat and rows and flat[0] == rows[0] == "ok" and flat[1] != [r[0] for r in rows[1]]:
                self.problems.append(f"Word._search_string_flat({s!r}) = {flat[1]!r} vs rows {rows[1]!r}")

        # transform, and the text rebuilt from the spans
        for rep in ("", "#", "é<>"):
            t = self.run(x, "transform_string", s, rep)
            if not (cls == "Regex" and fast("Regex", "transform_string")):
                self.agree(f"{cls}.transform_string({s!r}, {rep!r}) vs generic", t, self.run(P, "transform_string", s, rep))
        span_rows = None
        if regex_fast:
            span_rows = rows
            tm = self.run(x, "transform_string", s, MARK)
        elif cls in NORMAL_CLASSES and cls not in SPAN_NOT_TOKEN and not lit_fast:
            span_rows = rows
            tm = self.run(P, "transform_string", s, MARK)
        if span_rows and tm and span_rows[0] == tm[0] == "ok":
            gaps = tm[1].split(MARK)
            spans = [r[0] if r else "" for r in span_rows[1]]
            if len(gaps) - 1 != len(spans):
                self.problems.append(f"{cls} on {s!r}: transform replaced {len(gaps) - 1} spans, search found {len(spans)}")
            else:
                rebuilt = gaps[0] + "".join(sp + g for sp, g in zip(spans, gaps[1:]))
                if rebuilt != s:
                    self.problems.append(f"{cls} on {s!r}: gaps and spans rebuild {rebuilt!r}")

        # parse_string
        p = self.run(x, "parse_string", s, allowed=("ok", "ValueError", "RecursionError"))
        pf = self.run(F, "parse_string", s, allowed=("ok", "ValueError", "RecursionError"))
        pp = self.run(P, "parse_string", s, allowed=("ok", "ValueError", "RecursionError"))
        if pp and pf and "RecursionError" not in (pp[0], pf[0]):
            if (pp[0] == "ok") != (pf[0] == "ok") or (pp[0] == "ok" and pp[1] != pf[1]):
                self.problems.append(f"MatchFirst vs generic parse of {s!r}: {pp!r} / {pf!r}")
        if p and pf and cls != "rest_of_line" and "RecursionError" not in (p[0], pf[0]):
            if (p[0] == "ok") != (pf[0] == "ok"):
                self.problems.append(f"{cls}.parse_string({s!r}) outcome {p!r} vs generic {pf!r}")
            elif p[0] == "ok" and p[1] != pf[1]:
                if cls == "Optional" and p[1] == []:
                    pass  # a child matching zero bytes yields [] here by design
                elif cls == "And" and fast("And", "parse_string") and self.and_tokens_differ():
                    pass
                else:
                    self.problems.append(f"{cls}.parse_string({s!r}) = {p[1]!r} vs generic {pf[1]!r}")

    def and_tokens_differ(self):
        return bool(set(self.child_classes) & AND_TOKEN_DIFFERS)

    child_classes: list[str] = []

    # -- lists --------------------------------------------------------------
    def lists(self, texts, rng):
        x, P, cls = self.x, self.proxy, self.cls
        pool = list(dict.fromkeys(texts + ["", " ", "a"] + [t[:3] for t in texts] + [" " + t for t in texts[:1]]))
        objs = [fresh(t) for t in pool]
        shapes = []
        o = rng.choice(objs)
        shapes.append([o] * rng.randint(1, 5))                         # uniform
        k = rng.randint(2, min(5, len(objs)))
        period = rng.sample(objs, k)
        shapes.append(period * rng.randint(2, 4) + period[: rng.randint(0, k - 1)])  # period
        shapes.append([a for a in rng.sample(objs, min(3, len(objs))) for _ in (0, 1)])  # runs
        many = [fresh(rng.choice(pool)) for _ in range(40)]
        shapes.append(many + many[::3])                                  # cache overflow
        late = [fresh(rng.choice(pool)) for _ in range(130)]
        shapes.append(late + [late[0]] + late[:5])                       # repeat of item 0 after 128
        k = rng.choice([100, 127, 128])
        long_period = [fresh(rng.choice(pool)) for _ in range(k)]
        shapes.append(long_period * 2 + long_period[: rng.randint(0, k)])  # long period
        shapes.append([])
        for L in shapes:
            self.one_list(L)

        # non-str items are refused, not crashed on
        for bad in ([1, "a"], [fresh("a"), fresh("b"), None], ["\ud800"]):
            for meth in ("parse_batch", "parse_batch_count"):
                self.calls += 1
                tag, val = call(getattr(x, meth), bad)
                if tag == "ok":
                    continue  # identity shortcuts may skip an item; only a crash matters
                if tag != "other" or not val.startswith(("TypeError", "UnicodeEncodeError")):
                    if tag != "RecursionError":
                        self.problems.append(f"{cls}.{meth}({bad!r}) raised {tag}: {val}")

    def one_list(self, L):
        x, P, cls = self.x, self.proxy, self.cls
        n = len(L)
        # item by item, through one-item lists of distinct objects
        item_rows = []
        item_counts = []
        for item in L:
            r = self.run(P, "parse_batch", [fresh(item)])
            cnt = self.run(P, "parse_batch_count", [fresh(item)])
            if r is None or cnt is None or r[0] != "ok" or cnt[0] != "ok":
                return
            item_rows.append(r[1][0])
            item_counts.append(cnt[1])
        # counts
        c = self.run(x, "parse_batch_count", L)
        cp = self.run(P, "parse_batch_count", L)
        self.agree(f"{cls}.parse_batch_count({_short_list(L)}) vs generic", c, cp)
        if c and c[0] == "ok" and c[1] != sum(item_counts):
            self.problems.append(f"{cls}.parse_batch_count({_short_list(L)}) = {c[1]} vs item by item {sum(item_counts)}")
        # rows
        b = self.run(x, "parse_batch", L)
        if not b or b[0] != "ok":
            return
        got = b[1]
        flat_classes = {"Word", "Regex"}
        if cls in flat_classes and fast(cls, "parse_batch"):
            want = [tok for row in item_rows for tok in row]
            if got != want:
                self.problems.append(f"{cls}.parse_batch({_short_list(L)}) = {got!r} vs flattened rows {want!r}")
            return
        if cls == "And" and fast("And", "parse_batch"):
            self.and_batch(L, got)
            return
        pb = self.run(P, "parse_batch", L)
        if pb and pb[0] == "ok" and pb[1] != item_rows:
            self.problems.append(f"generic parse_batch({_short_list(L)}) = {pb[1]!r} vs item by item {item_rows!r}")
        if got != item_rows:
            self.problems.append(f"{cls}.parse_batch({_short_list(L)}) = {got!r} vs item by item {item_rows!r}")
        elif n >= 2 and all(i is L[0] for i in L) and cls != "Suppress":
            if any(r is not got[0] for r in got):
                self.problems.append(f"{cls}.parse_batch of a uniform list does not share its row")

    def and_batch(self, L, got):
        x = self.x
        contrib = []
        status = []
        for item in L:
            r = self.run(x, "parse_batch", [fresh(item)])
            if r is None or r[0] != "ok":
                return
            v = r[1]
            if v == [[]]:
                status.append("fail")
                contrib.append([])
            elif v == []:
                status.append("empty")
                contrib.append([])
            elif len(v) == 1 and isinstance(v[0], list):
                status.append("tokens")
                contrib.append(v[0])
            else:
                self.problems.append(f"And.parse_batch([{item!r}]) has shape {v!r}")
                return
        n = len(L)
        if n and all(i is L[0] for i in L) and status[0] != "empty":
            want = [contrib[0]] * n if status[0] == "tokens" else [[]] * n
        else:
            want = [t for row in contrib for t in row]
        if got != want:
            self.problems.append(f"And.parse_batch({_short_list(L)}) = {got!r} vs item by item {want!r}")


def _short(args):
    s = repr(args)
    return s if len(s) < 120 else s[:117] + "..."


def _short_list(L):
    s = repr([str(i) for i in L])
    return s if len(s) < 120 else s[:117] + "..."


def spec_kinds(spec, out=None):
    """Every node kind in a grammar description."""
    if out is None:
        out = set()
    if isinstance(spec, list) and spec and isinstance(spec[0], str):
        out.add(spec[0])
        if spec[0] in ("Literal", "Keyword", "CaselessLiteral", "CaselessKeyword", "str") and spec[1] == "":
            out.add("empty text")  # a zero-width match whose parse token is ""
        for item in spec[1:]:
            if isinstance(item, list):
                if item and isinstance(item[0], str):
                    spec_kinds(item, out)
                else:
                    for c in item:
                        spec_kinds(c, out)
    return out


def check_case(case, rng=None):
    """Runs every check on one case. Returns (problems, calls)."""
    if rng is None:
        rng = random.Random(json.dumps(case, sort_keys=True))
    try:
        x = build(case["grammar"])
    except BuildError as e:
        msg = str(e)
        if "OverflowError" in msg or "ValueError" in msg or "TypeError" in msg:
            return [], 0
        return [f"build: {msg}"], 0
    except RecursionError:
        return [], 0
    cls = type(x).__name__
    ch = Checker(x, cls)
    # Kinds anywhere in the grammar: an And whose tree holds one of
    # AND_TOKEN_DIFFERS is compared by outcome only (conservative).
    ch.child_classes = sorted(spec_kinds(case["grammar"]))
    for s in case["texts"]:
        ch.text(s)
    # answers the case pins down: {"method": {"text": answer}}
    for method, table in case.get("expect", {}).items():
        for s, want in table.items():
            got = call(getattr(x, method), s)
            if got != ("ok", want):
                ch.problems.append(f"{cls}.{method}({s!r}) = {got!r}, expected {want!r}")
    if case.get("lists", True):
        ch.lists(list(case["texts"]), rng)
    return ch.problems, ch.calls


# ---------------------------------------------------------------------------
# Runs


def run_seeded(seed, cases, deadline=None, on_case=None):
    """Runs `cases` random cases in this process. Returns a summary dict."""
    failures = []
    calls = 0
    done = 0
    for i in range(cases):
        if deadline is not None and time.monotonic() > deadline:
            break
        rng = random.Random(f"{seed}:{i}")
        case = random_case(rng)
        if on_case:
            on_case(i, case)
        t0 = time.monotonic()
        problems, n = check_case(case, rng)
        dt = time.monotonic() - t0
        calls += n
        done += 1
        if dt > 5:
            problems = problems + [f"slow case: {dt:.1f}s"]
        if problems:
            failures.append({"seed": seed, "index": i, "case": case, "problems": problems[:10]})
    return {"cases": done, "calls": calls, "failures": failures}


def _worker(args):
    """Long-run worker: runs cases [start, stop) of a seed, writing the index
    of the case in progress to a status file so that a crash can be traced."""
    seed, start, stop, status_path, seconds = args
    deadline = time.monotonic() + seconds if seconds else None
    with open(status_path, "w") as st:
        def mark(i, case):
            st.seek(0)
            st.write(f"{i:012d}")
            st.flush()
        summary = {"cases": 0, "calls": 0, "failures": []}
        for i in range(start, stop):
            if deadline is not None and time.monotonic() > deadline:
                break
            rng = random.Random(f"{seed}:{i}")
            case = random_case(rng)
            mark(i, case)
            problems, n = check_case(case, rng)
            summary["cases"] += 1
            summary["calls"] += n
            if problems:
                summary["failures"].append({"seed": seed, "index": i, "case": case, "problems": problems[:10]})
    return summary


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--cases", type=int, default=10**9)
    ap.add_argument("--seconds", type=float, default=0)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--out", default="build/fuzz", help="where failing cases are written")
    ap.add_argument("--replay", nargs="*", help="corpus files to replay instead of generating")
    ap.add_argument("--regex-vectors", metavar="JSON",
                    help="add the patterns of a regex vector file to the pattern pool")
    ap.add_argument("--worker", nargs=5, help=argparse.SUPPRESS)
    a = ap.parse_args(argv)
    if a.regex_vectors:
        os.environ["TESSALINE_FUZZ_REGEX_VECTORS"] = os.path.abspath(a.regex_vectors)
    load_regex_vectors()

    if a.worker:
        seed, start, stop, status, seconds = a.worker
        res = _worker((int(seed), int(start), int(stop), status, float(seconds)))
        print(json.dumps(res))
        return 0

    if a.replay is not None:
        bad = 0
        for path in a.replay:
            for case in json.load(open(path)):
                problems, _ = check_case(case)
                if problems:
                    bad += 1
                    print(f"{path}: {case.get('note', '')}\n  " + "\n  ".join(problems[:5]))
        print(f"replayed, {bad} failing case(s)")
        return 1 if bad else 0

    if a.cases == 10**9 and not a.seconds:
        a.cases = 2000
    os.makedirs(a.out, exist_ok=True)
    t0 = time.monotonic()
    total = {"cases": 0, "calls": 0, "failures": [], "crashes": []}
    # Each worker process takes chunks of case indices; a worker that dies
    # leaves the index of its last case in the status file.
    chunk = 2000
    next_index = 0
    running = []
    deadline = t0 + a.seconds if a.seconds else None
    stop_at = a.cases

    def launch():
        nonlocal next_index
        start = next_index
        stop = min(stop_at, start + chunk)
        next_index = stop
        status = os.path.join(a.out, f"status.{start}")
        left = max(1.0, deadline - time.monotonic()) if deadline else 0
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker", str(a.seed),
                              str(start), str(stop), status, str(left)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        running.append((p, start, stop, status))

    def more():
        return next_index < stop_at and (deadline is None or time.monotonic() < deadline)

    while more() and len(running) < a.jobs:
        launch()
    while running:
        p, start, stop, status = running.pop(0)
        out, err = p.communicate()
        if p.returncode == 0:
            res = json.loads(out.strip().splitlines()[-1])
            total["cases"] += res["cases"]
            total["calls"] += res["calls"]
            total["failures"] += res["failures"]
        else:
            try:
                idx = int(open(status).read().strip())
            except (OSError, ValueError):
                idx = start
            case = random_case(random.Random(f"{a.seed}:{idx}"))
            total["crashes"].append({"seed": a.seed, "index": idx, "case": case,
                                     "returncode": p.returncode, "stderr": err[-3000:]})
            total["cases"] += idx - start + 1
            # go on after the crashing case
            if idx + 1 < stop:
                status2 = os.path.join(a.out, f"status.{idx + 1}")
                left = max(1.0, deadline - time.monotonic()) if deadline else 0
                q = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker", str(a.seed),
                                      str(idx + 1), str(stop), status2, str(left)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                running.append((q, idx + 1, stop, status2))
        try:
            os.remove(status)
        except OSError:
            pass
        while more() and len(running) < a.jobs:
            launch()
    dt = time.monotonic() - t0
    report = os.path.join(a.out, f"fuzz-{a.seed}.json")
    with open(report, "w") as fh:
        json.dump(total, fh, indent=1)
    print(f"seed {a.seed}: {total['cases']} cases, {total['calls']} method calls in {dt:.0f}s; "
          f"{len(total['failures'])} disagreement case(s), {len(total['crashes'])} crash(es); report {report}")
    for f in total["failures"][:20]:
        print(f"- case {f['index']}: {json.dumps(f['case'], ensure_ascii=True)[:300]}")
        for p in f["problems"][:3]:
            print(f"    {p[:300]}")
    for c in total["crashes"][:10]:
        print(f"- CRASH case {c['index']} rc={c['returncode']}: {json.dumps(c['case'], ensure_ascii=True)[:300]}")
    return 1 if total["failures"] or total["crashes"] else 0


if __name__ == "__main__":
    sys.exit(main())
