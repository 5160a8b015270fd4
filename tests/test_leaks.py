"""Memory stays flat: every method of every class, called many times with
good and bad arguments, keeps nothing; a dropped grammar gives its memory
back (a grammar that refers back to itself through a Forward excepted).

Three measures, taken after a warm-up round: the interpreter's count of
allocated object blocks (exact for Python objects), the bytes the C library
allocator has handed out (mallinfo2: the engine's elements, texts and token
lists), and tracemalloc's traced total. The resident set size is reported
alongside. Under the sanitizer runtime only the object-block count is used
(its allocator has its own bookkeeping, and LeakSanitizer watches the rest).
"""

import ctypes
import gc
import os
import sys
import tracemalloc

import pytest

import tessaline as ts

SANITIZED = bool(os.environ.get("TESSALINE_SANITIZED"))


class _Mallinfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
        "uordblks", "fordblks", "keepcost")]


try:
    _libc = ctypes.CDLL(None)
    _libc.mallinfo2.restype = _Mallinfo2
except (OSError, AttributeError):  # not glibc
    _libc = None


def malloc_in_use():
    if _libc is None or SANITIZED:
        return 0
    m = _libc.mallinfo2()
    return m.uordblks + m.hblkhd


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measure():
    gc.collect()
    return {"blocks": sys.getallocatedblocks(), "malloc": malloc_in_use(), "rss": rss(),
            "traced": tracemalloc.get_traced_memory()[0] if tracemalloc.is_tracing() else 0}


def growth(before, after):
    return {k: after[k] - before[k] for k in before}


REPORT = {}


def report(name, calls, g):
    REPORT[name] = (calls, g)
    print(f"\n{name}: {calls} calls; growth: {g['blocks']} object blocks, "
          f"{g['malloc']} malloc bytes, {g['traced']} traced bytes, {g['rss'] >> 10} KiB RSS")


# ---------------------------------------------------------------------------
# Samples of every class, with texts that match and texts that fail


def samples(name):
    lit, b = ts.Literal("ab"), ts.Literal("é")
    fwd = ts.Forward()
    fwd <<= ts.Literal("(") + ts.Optional(fwd) + ts.Literal(")")  # a cycle: built once here
    table = {
        "Literal": [ts.Literal("ab"), ts.Literal(""), ts.Literal("é中")],
        "Keyword": [ts.Keyword("if"), ts.Keyword("")],
        "Word": [ts.Word(ts.alphas()), ts.Word("a", "b"), ts.Word("éa", "ÿ")],
        "Regex": [ts.Regex("[a-c]+"), ts.Regex("x*"), ts.Regex(r"\s+"), ts.Regex("[abc]"), ts.Regex(".")],
        "And": [lit + b, ts.Group(lit) + ts.Suppress(b) + ts.Optional(ts.LineEnd()),
                ts.CaselessLiteral("ab") + ts.QuotedString() + ts.rest_of_line()],
        "MatchFirst": [lit | b, ts.MatchFirst([]), ts.one_of("a ab abc")],
        "ZeroOrMore": [ts.ZeroOrMore(lit)],
        "OneOrMore": [ts.OneOrMore(ts.Group(lit + ts.Optional(b)))],
        "Optional": [ts.Optional(lit), ts.Optional(ts.LineEnd())],
        "Group": [ts.Group(lit + b)],
        "Suppress": [ts.Suppress(lit)],
        "Forward": [fwd, ts.Forward()],
        "Combine": [ts.Combine(lit + b), ts.Combine(ts.Optional(lit))],
        "Exactly": [ts.Exactly(lit, 2), ts.Exactly(lit, 0), ts.Exactly(lit, 2**64 - 1)],
        "CaselessLiteral": [ts.CaselessLiteral("aB")],
        "CaselessKeyword": [ts.CaselessKeyword("If")],
        "Char": [ts.Char("ab"), ts.Char("é中")],
        "StringStart": [ts.StringStart()],
        "StringEnd": [ts.StringEnd()],
        "LineStart": [ts.LineStart()],
        "LineEnd": [ts.LineEnd()],
        "rest_of_line": [ts.rest_of_line()],
        "QuotedString": [ts.QuotedString(), ts.QuotedString("'", esc_char="\\", multiline=True, unquote=False)],
        "Empty": [ts.Empty()],
        "NoMatch": [ts.NoMatch()],
        "SkipTo": [ts.SkipTo(lit), ts.SkipTo(ts.StringEnd())],
    }
    return table[name]


TEXTS = ["ab é", "  ab ab\n", "x", "", "((()))", "AB \"q\" rest\n", "é中 if ifx", "ab" * 40]
BAD_TEXT = "a\ud800"


class Item(str):
    pass


def lists():
    a, b, c = Item("ab"), Item("x"), Item("é")
    return [[], [a] * 9, [a, b, c] * 4 + [a], [a, a, b, b, c], [Item(t) for t in TEXTS] * 2,
            [Item(str(i)) for i in range(45)]]


def every_call(x):
    """Calls every method of x with good and bad arguments; returns the
    number of calls made."""
    n = 0
    cls = type(x)

    def attempt(fn, *args, **kw):
        nonlocal n
        n += 1
        try:
            fn(*args, **kw)
        except (ValueError, TypeError, RecursionError, OverflowError, UnicodeError):
            pass

    for s in TEXTS:
        attempt(x.parse_string, s)
        attempt(x.matches, s)
        attempt(x.search_string, s)
        attempt(x.search_string_count, s)
        attempt(x.transform_string, s, "<é>")
        if hasattr(x, "_search_string_flat"):
            attempt(x._search_string_flat, s)
    for L in lists():
        attempt(x.parse_batch, L)
        attempt(x.parse_batch_count, L)
    # argument errors and texts without a UTF-8 form
    for meth in ("parse_string", "matches", "search_string", "search_string_count"):
        f = getattr(x, meth)
        attempt(f)
        attempt(f, 1)
        attempt(f, None)
        attempt(f, "a", "b")
        attempt(f, s="a", t=1)
        attempt(f, "a", s="a")
        attempt(f, BAD_TEXT)
        attempt(getattr(cls, meth), ts.Empty() if cls is not ts.Empty else ts.NoMatch(), "a")
    attempt(x.transform_string, "a")
    attempt(x.transform_string, 1, 2)
    attempt(x.transform_string, "a", None)
    attempt(x.transform_string, BAD_TEXT, "r")
    attempt(x.transform_string, "a", BAD_TEXT)
    attempt(x.transform_string, s="a", replacement="b", other=1)
    for meth in ("parse_batch", "parse_batch_count"):
        f = getattr(x, meth)
        attempt(f, ("a",))
        attempt(f, [1, "a"])
        attempt(f, ["a", "b", None])
        attempt(f, [Item("a"), Item(BAD_TEXT)])
        attempt(f, inputs=["a"])
        attempt(f)
    # operators
    attempt(lambda: x + ts.Literal("z"))
    attempt(lambda: ts.Literal("z") + x)
    attempt(lambda: x | ts.Literal("z"))
    attempt(lambda: ts.Literal("z") | x)
    attempt(lambda: x + 1)
    attempt(lambda: x | "z")
    if isinstance(x, ts.Forward):
        f = ts.Forward()
        attempt(f.set, x)
        attempt(f.set, 1)
        attempt(f.set)
        f <<= ts.Literal("q")
        attempt(f.parse_string, "q")
    return n


@pytest.fixture
def tracing():
    """tracemalloc for the tests that call small methods many times (it
    slows every allocation down, so the large-input tests go without)."""
    tracemalloc.start()
    yield
    tracemalloc.stop()


ROUNDS = 30 if SANITIZED else 100


def test_every_method_of_every_class_keeps_nothing(class_name, tracing):
    elems = samples(class_name)
    for x in elems:
        every_call(x)  # warm-up: caches the interpreter fills once
    every_call(elems[0])
    before = measure()
    calls = 0
    for _ in range(ROUNDS):
        for x in elems:
            calls += every_call(x)
    g = growth(before, measure())
    report(class_name, calls, g)
    assert g["blocks"] < 100, g
    if not SANITIZED:
        assert g["malloc"] < 64 << 10, g
        assert g["traced"] < 64 << 10, g


def test_constructor_errors_keep_nothing(tracing):
    bad = [
        lambda: ts.Literal(1), lambda: ts.Literal(), lambda: ts.Literal("a", "b"),
        lambda: ts.Word(None), lambda: ts.Word("a", 1), lambda: ts.Regex("("),
        lambda: ts.Regex("[a"), lambda: ts.Regex("(?P<n>a)(?P<n>b)"), lambda: ts.Exactly(ts.Empty(), -1),
        lambda: ts.Exactly(ts.Empty(), 2**64), lambda: ts.Exactly(ts.Empty(), "1"),
        lambda: ts.MatchFirst([ts.Empty(), 1]), lambda: ts.MatchFirst(ts.Empty()),
        lambda: ts.one_of(""), lambda: ts.one_of(1), lambda: ts.QuotedString(1),
        lambda: ts.QuotedString('"', esc_char=1), lambda: ts.Group("x"), lambda: ts.SkipTo(None),
        lambda: ts.Literal("a\ud800"), lambda: ts.Char("\ud800"), lambda: ts.And(),
    ]

    def once():
        for f in bad:
            try:
                f()
            except (TypeError, ValueError, OverflowError, UnicodeError):
                pass

    once()
    before = measure()
    for _ in range(ROUNDS * 4):
        once()
    g = growth(before, measure())
    report("constructor errors", ROUNDS * 4 * len(bad), g)
    assert g["blocks"] < 100, g
    if not SANITIZED:
        assert g["malloc"] < 64 << 10, g


def big_grammar(i, text_size=4096):
    """About a hundred elements of every class, holding some large texts, and
    no cycle; a Forward in it is re-targeted twice."""
    payload = "p" * text_size + str(i)
    leaves = [ts.Literal(payload), ts.Keyword("k" + payload), ts.CaselessLiteral(payload),
              ts.CaselessKeyword(payload), ts.Char("abc" + str(i)), ts.Word(ts.alphas(), ts.alphanums()),
              ts.Regex("a+b" + str(i)), ts.QuotedString(), ts.Empty(), ts.NoMatch(), ts.LineStart(),
              ts.LineEnd(), ts.StringStart(), ts.StringEnd(), ts.rest_of_line()]
    f = ts.Forward()
    f <<= leaves[0]
    f.set(ts.MatchFirst(leaves[1:4]))
    wrapped = [ts.Optional(leaves[4]), ts.ZeroOrMore(leaves[5]), ts.OneOrMore(leaves[6]),
               ts.Group(leaves[7]), ts.Suppress(leaves[8]), ts.Combine(leaves[9] + leaves[10]),
               ts.Exactly(leaves[11], 3), ts.SkipTo(leaves[12]), f, ts.one_of(payload + " b c")]
    g = wrapped[0]
    for w in wrapped[1:] + leaves[13:]:
        g = g + w
    return ts.MatchFirst([g, ts.MatchFirst(wrapped)])


def test_dropped_grammars_free_their_elements():
    text = "abc " * 200
    for i in range(5):
        big_grammar(i).search_string(text)
    before = measure()
    cycles = 150 if not SANITIZED else 30
    for i in range(cycles):
        g = big_grammar(i)
        g.search_string(text)
        g.parse_batch([text, text])
        del g
    g = growth(before, measure())
    report("build/use/drop of a 100-element grammar", cycles, g)
    # each grammar holds about 25 KiB of texts: a grammar kept alive would
    # show as megabytes here
    assert g["blocks"] < 100, g
    if not SANITIZED:
        assert g["malloc"] < 256 << 10, g


def test_replacing_a_forward_target_frees_the_old_one():
    f = ts.Forward()
    for i in range(3):
        f <<= ts.Literal("x" * 100_000 + str(i))
    before = measure()
    for i in range(500):
        if i % 2:
            f <<= ts.Literal("x" * 100_000 + str(i))
        else:
            f.set(ts.Group(ts.Literal("y" * 100_000 + str(i))))
        f.matches("y")
    del f
    g = growth(before, measure())
    report("500 Forward re-targets of 100 KB literals", 500, g)
    assert g["blocks"] < 100, g
    if not SANITIZED:
        assert g["malloc"] < 512 << 10, g


def test_large_results_are_given_back():
    text = "ab cd, ef " * 30_000  # 300 KB
    elems = [ts.Word(ts.alphas()), ts.Group(ts.Word(ts.alphas()) + ts.Optional(ts.Literal(","))),
             ts.Literal("cd"), ts.Regex("[a-f]+"), ts.Char("abc")]
    for e in elems:
        e.search_string(text)
    before = measure()
    rounds = 2 if SANITIZED else 8
    for _ in range(rounds):
        for e in elems:
            e.search_string(text)
            e.transform_string(text, "<>")
            e.parse_batch(text.split(" ", 5000))
    g = growth(before, measure())
    report("large results (300 KB text)", rounds * len(elems) * 3, g)
    assert g["blocks"] < 100, g
    if not SANITIZED:
        assert g["malloc"] < 1 << 20, g
        assert g["rss"] < 32 << 20, g
