"""Huge and hostile inputs end in a result or a clear Python exception,
never in a crash, a hang or a surprising blow-up.

The normal run keeps sizes modest. TESSALINE_BIG=1 adds texts of hundreds
of MB, lists of tens of millions of items and growth checks between sizes;
those print their timings (run with -s to see them).
"""

import os
import sys
import time

import pytest

import tessaline as ts

BIG = os.environ.get("TESSALINE_BIG") == "1"
SANITIZED = bool(os.environ.get("TESSALINE_SANITIZED"))
big = pytest.mark.skipif(not BIG, reason="set TESSALINE_BIG=1 for the huge inputs")


class Item(str):
    """A str of its own identity."""


def all_methods(x, s, batch):
    out = [x.parse_string(s) if _parses(x, s) else None, x.matches(s), x.search_string(s),
           x.search_string_count(s), x.transform_string(s, "<>"), x.parse_batch(batch),
           x.parse_batch_count(batch)]
    return out


def _parses(x, s):
    try:
        x.parse_string(s)
        return True
    except ValueError:
        return False


# ---------------------------------------------------------------------------
# Exactly counts near 2**64


@pytest.mark.parametrize("count", [2**64 - 1, 2**63, 2**63 - 1, 2**32 + 1])
def test_exactly_with_an_enormous_count_stops_at_the_text(count):
    for child, text in [(ts.Literal("a"), "a a a"), (ts.Char("ab"), "abba" * 1000),
                        (ts.Optional(ts.Literal("a")), "aaa"), (ts.Empty(), ""),
                        (ts.Group(ts.Word(ts.alphas())), "ab cd")]:
        e = ts.Exactly(child, count)
        assert e.matches(text) is False
        assert e.search_string_count(text) == 0
        assert e.search_string(text) == []
        assert e.transform_string(text, "-") == text
        assert e.parse_batch([text, text]) == [[], []]
        assert e.parse_batch_count([text, Item(text)]) == 0
        with pytest.raises(ValueError):
            e.parse_string(text)


@pytest.mark.parametrize("count, exc", [(2**64, OverflowError), (-1, OverflowError),
                                        (-(2**70), OverflowError), (2**200, OverflowError),
                                        (1.0, TypeError), ("2", TypeError), (None, TypeError)])
def test_exactly_refuses_counts_out_of_range(count, exc, error_text):
    error_text(exc, ts.Exactly, ts.Literal("a"), count)


def test_exactly_takes_an_index_object():
    class Two:
        def __index__(self):
            return 2

    assert ts.Exactly(ts.Literal("a"), Two()).parse_string("aa") == ["a", "a"]


# ---------------------------------------------------------------------------
# Patterns at the limits of the pattern library


@pytest.mark.parametrize("pattern", [
    "a{1000}", "a{1001}", "a{100000}", "(?:a{1000}){1000}", "((a{100}){100}){100}",
    "(" * 300 + "a" + ")" * 300, "(" * 1000 + "a" + ")" * 1000, "(?:" * 5000 + "a" + ")" * 5000,
    "|".join(f"w{i}" for i in range(20000)), "[" + "".join(chr(c) for c in range(0x100, 0x2000)) + "]",
    "x" * 1_000_000, "\\p{L}{200}", "(a|aa)*" * 200, "(?i)" + "é" * 10000, "\\x{110000}",
    "a**", "(?P<a>x)(?P<a>y)", "\\", "[z-a]", "\x00", "(?<!a)b", "(a)\\1",
])
def test_patterns_at_the_limits_compile_or_raise_value_error(pattern):
    t0 = time.monotonic()
    try:
        r = ts.Regex(pattern)
    except ValueError as e:
        assert str(e)
        return
    finally:
        assert time.monotonic() - t0 < 60
    text = "a" * 3000 + "w19999 é" + "x" * 100
    r.matches(text)
    r.search_string_count(text)
    r.search_string(text[:500])
    r.transform_string(text[:500], "-")
    r.parse_batch([text, text[:10]])
    r.parse_batch_count([text, text[:10]])
    try:
        r.parse_string(text)
    except ValueError:
        pass


def test_a_pattern_that_is_too_big_says_so():
    with pytest.raises(ValueError) as info:
        ts.Regex("((a{1000}){1000}){1000}")
    assert str(info.value)


# ---------------------------------------------------------------------------
# Texts and arguments


@pytest.mark.parametrize("text", ["\x00", "a\x00b\x00", "\U0010ffff" * 3, "\ud7ff\ue000",
                                  "\r\n" * 500, " " * 2000, "é" * 1000, "\u2028\u2029\x85"])
def test_unusual_texts_through_every_class(text, class_name, sample):
    batch = [text, Item(text), "", text[:1]]
    all_methods(sample, text, batch)


@pytest.mark.parametrize("bad", ["\ud800", "a\udfff", "\udc80" * 3])
def test_lone_surrogates_raise_unicode_encode_error(bad, class_name, sample):
    for call in (lambda: sample.parse_string(bad), lambda: sample.matches(bad),
                 lambda: sample.search_string(bad), lambda: sample.search_string_count(bad),
                 lambda: sample.transform_string(bad, "x"), lambda: sample.transform_string("x", bad),
                 lambda: sample.parse_batch([Item("a"), Item(bad)]),
                 lambda: sample.parse_batch_count([Item("a"), Item(bad)])):
        with pytest.raises(UnicodeEncodeError):
            call()


def test_list_subclasses_and_str_subclasses_with_odd_methods():
    class OddList(list):
        def __len__(self):
            return 10**9

        def __getitem__(self, i):
            raise RuntimeError("not to be called")

        def __iter__(self):
            raise RuntimeError("not to be called")

    class OddStr(str):
        def __eq__(self, other):
            raise RuntimeError("not to be called")

        __hash__ = str.__hash__

        def __len__(self):
            return -1

    items = OddList([OddStr("ab"), OddStr("x"), OddStr("ab cd")] * 3)
    for x in (ts.Word(ts.alphas()), ts.Literal("ab"), ts.Literal("ab") + ts.Literal("cd"),
              ts.Regex("[a-z]+"), ts.Group(ts.Char("a")), ts.Suppress(ts.Char("a"))):
        x.parse_batch(items)
        x.parse_batch_count(items)
        x.parse_string(OddStr("ab cd"))
        x.search_string(OddStr("ab cd ab"))
        x.transform_string(OddStr("ab cd"), OddStr("-"))


def test_replacement_much_longer_than_the_text():
    rep = "é" * 100_000
    for x in (ts.Char("a"), ts.Literal("a"), ts.Word("a"), ts.Regex("a"), ts.Empty(),
              ts.Optional(ts.Literal("a"))):
        out = x.transform_string("a b a b a", rep)
        assert out.count(rep) in (0, 3, 6)


# ---------------------------------------------------------------------------
# Structure at the limits


def test_and_of_more_than_255_children_in_batches():
    # more span tokens per input than one byte can count
    children = [ts.Literal(chr(0x61 + i % 26)) for i in range(300)]
    x = children[0]
    for c in children[1:]:
        x = x + c
    text = "".join(chr(0x61 + i % 26) for i in range(300))
    a, b = Item(text), Item(text[:-1] + "!")
    one = x.parse_batch([Item(text)])
    for L in ([a, b] * 3, [a, b, a, b, a], [a, a, b, b], [Item(text) for _ in range(40)] + [a] * 5):
        flat = x.parse_batch(L)
        assert x.parse_batch_count(L) == sum(1 for i in L if i == text)
        if isinstance(one[0], list) and flat and not isinstance(flat[0], list):
            assert flat == one[0] * sum(1 for i in L if i == text)
        else:
            assert [r for r in flat if r] == [one[0]] * sum(1 for i in L if i == text)


def test_and_batch_with_more_than_256_distinct_tokens():
    x = ts.Word(ts.alphas()) + ts.Word(ts.nums())
    items = [Item(f"{chr(0x61 + i % 26)}{chr(0x61 + i // 26 % 26)}x {i}") for i in range(1000)]
    res = x.parse_batch(items)
    per_item = [x.parse_batch([i]) for i in items]
    want = []
    for r in per_item:
        if r and isinstance(r[0], list):
            want.extend(r[0])
    if res and isinstance(res[0], list):
        assert res == [r[0] if r else [] for r in per_item]
    else:
        assert res == want
    assert x.parse_batch_count(items) == 1000


def test_word_flat_search_with_more_than_32_distinct_words_in_a_period():
    w = ts.Word(ts.alphas())
    block = " ".join(f"abcdefgh{chr(0x61 + i % 26)}{chr(0x61 + i // 26)}" for i in range(60)) + " "
    text = block * 20 + "abcdefghz"
    rows = w.search_string(text)
    words = text.split()
    assert [r[0] for r in rows] == words
    assert w.search_string_count(text) == len(words)
    if hasattr(w, "_search_string_flat"):
        assert w._search_string_flat(text) == words


def test_text_period_of_a_long_block():
    # two copies of a 1500-byte block: its only period candidate is too long
    w = ts.Word("a", "b")
    block = "a" + "b" * 1499
    assert w.search_string_count(block * 2) == 2
    assert w.search_string(block * 2) == [[block], [block]]
    assert ts.Word("abc").search_string_count("ab " * 4000 + "abc") == 4001
    assert ts.Word("abc").search_string_count("ab " * 4000 + "ab") == 4001


def test_deeply_nested_grammar_raises_recursion_error_or_parses(run_python):
    out = run_python("""
        import tessaline as ts
        x = ts.Literal("a")
        for _ in range(200_000):
            x = ts.Group(x)
        for call in (lambda: x.parse_string("a"), lambda: x.matches("a"),
                     lambda: x.search_string("a a"), lambda: x.search_string_count("a a"),
                     lambda: x.transform_string("a a", "-"), lambda: x.parse_batch(["a"]),
                     lambda: x.parse_batch_count(["a"])):
            try:
                call()
                print("ok")
            except RecursionError:
                print("RecursionError")
        y = ts.Forward()
        y <<= y
        for call in (lambda: y.parse_string("a"), lambda: y.search_string_count("aaaa")):
            try:
                call()
                print("ok")
            except RecursionError:
                print("RecursionError")
        del x
        print("done")
    """)
    lines = out.split()
    assert lines[-1] == "done"
    assert set(lines[:-1]) <= {"ok", "RecursionError"}
    assert lines[-3:-1] == ["RecursionError", "RecursionError"]


def test_wide_grammars():
    alts = ts.MatchFirst([ts.Keyword(f"w{i}") for i in range(50_000)])
    assert alts.parse_string("w49999") == ["w49999"]
    assert alts.search_string_count("w1 w2 x w49999") == 3
    seq = ts.Literal("a")
    for _ in range(5000):
        seq = seq + ts.Literal("a")
    assert seq.matches("a" * 5001)
    assert seq.parse_batch_count(["a" * 5001, "a" * 5000]) == 1


# ---------------------------------------------------------------------------
# Modest sizes in the normal run

MB = 1 << 20


def test_a_few_megabytes_through_the_scanning_methods():
    text = ("alpha beta, 12 gamma\n" * 50_000)[: 1 * MB] if SANITIZED else ("alpha beta, 12 gamma\n" * 250_000)
    for x in (ts.Word(ts.alphas()), ts.Literal("beta"), ts.Char("a,"), ts.Regex("[a-z]+"),
              ts.Keyword("gamma"), ts.CaselessLiteral("BETA"), ts.Empty(), ts.LineEnd(),
              ts.rest_of_line(), ts.Word(ts.nums()) + ts.Word(ts.alphas()), ts.QuotedString()):
        n = x.search_string_count(text)
        assert n >= 0
        x.transform_string(text, "")
        x.matches(text)
    assert ts.Empty().search_string_count(text) == len(text.encode())


def test_long_lists_with_every_shortcut():
    n = 50_000 if SANITIZED else 500_000
    a, b, c = Item("ab"), Item("1"), Item("ab cd")
    lists = {"uniform": [a] * n, "period": [a, b, c] * (n // 3) + [a], "distinct": [Item("ab") for _ in range(n // 10)]}
    for x in (ts.Word(ts.alphas()), ts.Literal("ab"), ts.Keyword("ab"), ts.Regex("[a-z]+"),
              ts.Char("a"), ts.Literal("ab") + ts.Literal("cd"), ts.Optional(ts.Literal("ab")),
              ts.Group(ts.Literal("ab")), ts.Suppress(ts.Literal("ab"))):
        for name, L in lists.items():
            count = x.parse_batch_count(L)
            res = x.parse_batch(L)
            assert 0 <= count <= len(L), name
            assert isinstance(res, list)


# ---------------------------------------------------------------------------
# Huge inputs (TESSALINE_BIG=1)


def timed(label, fn, *args):
    t0 = time.perf_counter()
    r = fn(*args)
    dt = time.perf_counter() - t0
    print(f"\n  {label}: {dt:.3f}s")
    return r, dt


@big
def test_hundreds_of_megabytes_of_text():
    unit = "alpha beta, 12 gamma é\n"
    text = unit * (300 * MB // len(unit.encode()))
    L = len(text.encode())
    print(f"\ntext of {L / MB:.0f} MB")
    for x in (ts.Word(ts.alphas()), ts.Literal("beta"), ts.Char("a,"), ts.Regex("[a-z]+"),
              ts.Keyword("gamma"), ts.CaselessLiteral("BETA"), ts.Empty(), ts.LineEnd(),
              ts.LineStart(), ts.rest_of_line(), ts.Word(ts.nums()) + ts.Word(ts.alphas()),
              ts.Optional(ts.Literal("beta"))):
        name = type(x).__name__
        n, _ = timed(f"{name}.search_string_count", x.search_string_count, text)
        assert n >= 0
        timed(f"{name}.matches", x.matches, text)
    _, _ = timed("Word.transform_string", ts.Word(ts.alphas()).transform_string, text, "W")
    rows, _ = timed("Literal.search_string", ts.Literal("beta").search_string, text)
    assert len(rows) == text.count("beta")
    del rows
    rows, _ = timed("Word.search_string", ts.Word(ts.alphas()).search_string, text)
    del rows
    assert ts.Empty().search_string_count(text) == L


@big
def test_tens_of_millions_of_items():
    n = 20_000_000
    a, b, c = Item("ab"), Item("1"), Item("ab cd")
    for label, L in (("uniform", [a] * n), ("period 3", [a, b, c] * (n // 3) + [a]),
                     ("period 100", [Item(f"x{i}") for i in range(100)] * (n // 100))):
        for x in (ts.Word(ts.alphas()), ts.Literal("ab"), ts.Regex("[a-z]+"),
                  ts.Literal("ab") + ts.Literal("cd"), ts.Group(ts.Literal("ab")), ts.Char("a")):
            name = type(x).__name__
            cnt, _ = timed(f"{label} {name}.parse_batch_count", x.parse_batch_count, L)
            res, _ = timed(f"{label} {name}.parse_batch", x.parse_batch, L)
            assert 0 <= cnt <= len(L)
            del res
    distinct = [Item("ab") for _ in range(5_000_000)]
    for x in (ts.Word(ts.alphas()), ts.Literal("ab"), ts.Literal("ab") + ts.Optional(ts.Literal("cd"))):
        cnt, _ = timed(f"5M distinct {type(x).__name__}.parse_batch_count", x.parse_batch_count, distinct)
        assert cnt == len(distinct)
        res, _ = timed(f"5M distinct {type(x).__name__}.parse_batch", x.parse_batch, distinct)
        del res


def growth_ratio(fn, make, n):
    """Time at n and 4n (best of three); a linear method gives about 4."""
    def best(arg):
        return min(timed_quiet(fn, arg) for _ in range(3))
    small, large = make(n), make(4 * n)
    return best(large) / max(best(small), 1e-6)


def timed_quiet(fn, arg):
    t0 = time.perf_counter()
    fn(arg)
    return time.perf_counter() - t0


@big
@pytest.mark.parametrize("name, elem", [
    ("Word", ts.Word(ts.alphas())), ("Literal", ts.Literal("ab")), ("Char", ts.Char("ab")),
    ("Regex", ts.Regex("[a-z]+")), ("And", ts.Word(ts.alphas()) + ts.Literal(",")),
    ("ZeroOrMore", ts.ZeroOrMore(ts.Literal("a"))), ("Group", ts.Group(ts.Word(ts.alphas()))),
    ("QuotedString", ts.QuotedString()), ("Forward", None), ("rest_of_line", ts.rest_of_line()),
])
def test_scans_grow_linearly(name, elem):
    if elem is None:
        elem = ts.Forward()
        elem <<= ts.Word(ts.alphas()) + ts.Optional(ts.Literal("(") + elem + ts.Literal(")"))
    unit = "ab cd, \"q\" a(b) x\n"
    make = lambda n: unit * n  # noqa: E731
    n = 200_000
    for meth in ("search_string_count", "search_string", "matches"):
        r = growth_ratio(getattr(elem, meth), make, n)
        print(f"\n  {name}.{meth}: x{r:.1f} for 4x the text")
        assert r < 12, f"{name}.{meth} grows by {r:.1f} for 4x the text"
    r = growth_ratio(elem.parse_batch_count, lambda k: [Item(unit) for _ in range(k)], n // 4)
    print(f"\n  {name}.parse_batch_count: x{r:.1f} for 4x the items")
    assert r < 12


@big
def test_skipto_count_is_quadratic_where_the_target_is_absent():
    # stated behaviour: the search for the target restarts at every offset
    x = ts.SkipTo(ts.Literal("z"))
    r = growth_ratio(x.search_string_count, lambda n: "a" * n, 4000)
    print(f"\n  SkipTo.search_string_count without target: x{r:.1f} for 4x the text")
    assert r > 6


def test_a_finalizer_that_empties_the_list_during_a_batch_call(run_python):
    # The list methods read `inputs` in place. Collections run between
    # bytecodes, so garbage with a finalizer that mutates the list cannot
    # run inside a call; if a body ever called back into Python this would
    # read freed items.
    out = run_python("""
        import gc, tessaline as ts
        class Item(str):
            pass
        L = [Item("ab%d" % i) for i in range(20000)]
        class Evil:
            def __init__(self):
                self.me = self
            def __del__(self):
                L.clear()
                L.extend([1] * 10)
        gc.set_threshold(50)
        results = []
        for x in (ts.Group(ts.Word(ts.alphas())), ts.Word(ts.alphas()), ts.Literal("ab"),
                  ts.Regex("[a-z]+"), ts.Literal("a") + ts.Literal("b"), ts.Suppress(ts.Char("a"))):
            for meth in ("parse_batch", "parse_batch_count"):
                L[:] = [Item("ab%d" % i) for i in range(20000)]
                for _ in range(10):
                    Evil()
                try:
                    r = getattr(x, meth)(L)
                    results.append(len(r) if isinstance(r, list) else r)
                except TypeError:
                    results.append("TypeError")
        print(results)
    """)
    assert "[" in out


def test_objects_resist_copying_pickling_and_bare_construction(class_name, sample):
    import copy
    import pickle
    import weakref

    cls = type(sample)
    for attempt in (lambda: copy.copy(sample), lambda: copy.deepcopy(sample),
                    lambda: pickle.dumps(sample), lambda: weakref.ref(sample),
                    lambda: object.__new__(cls), lambda: sample.__reduce_ex__(2)):
        try:
            made = attempt()
        except (TypeError, pickle.PicklingError):
            continue
        # whatever was made must be a working element
        if isinstance(made, cls):
            made.search_string_count("ab")
            made.parse_batch(["a"])
    with pytest.raises(AttributeError):
        sample.anything = 1
    sample.__init__(1, 2, x=3)  # object.__init__ ignores arguments here
    assert sample.parse_batch_count([]) == 0


def _free_memory():
    with open("/proc/meminfo") as f:
        info = dict(line.split(":", 1) for line in f)
    return int(info["MemAvailable"].split()[0]) * 1024


@big
def test_text_longer_than_2_gib():
    # offsets and counts beyond 32 bits
    if _free_memory() < 14 << 30:
        pytest.skip("needs about 14 GiB of free memory")
    unit = "ab cd\n"
    n = (2**31 + 2**20) // len(unit) + 1
    text = unit * n
    L = len(text)
    assert L > 2**31
    checks = [
        (ts.Empty().search_string_count, L),
        (ts.Literal("cd").search_string_count, n),
        (ts.Char("c").search_string_count, n),
        (ts.Word(ts.alphas()).search_string_count, 2 * n),
        (ts.LineEnd().search_string_count, n),
        (ts.LineStart().search_string_count, n),
        (ts.Regex("cd").search_string_count, n),
        (ts.Keyword("ab").search_string_count, n),
    ]
    for fn, want in checks:
        got, _ = timed(f"{fn.__self__.__class__.__name__}.search_string_count over {L >> 20} MiB", fn, text)
        assert got == want
    tail = "x" * 10
    long = text + tail
    assert ts.SkipTo(ts.Literal("x")).parse_string(long)[0][-3:] == "cd\n"
    assert ts.Literal("x").matches(long) is False
    out, _ = timed("Literal.transform_string", ts.Literal("ab").transform_string, text, "")
    assert len(out) == L - 2 * n
    del out
    rows, _ = timed("Word.search_string", ts.Word("x").search_string, long)
    assert rows == [["x" * 10]]
    try:
        ts.Word(ts.alphas()).parse_string(text[:10] + "y" * (2**31 + 5))
    except MemoryError:
        pass


@pytest.mark.parametrize("stack", ["unlimited", 64 << 20, 1 << 20, 256 << 10])
def test_recursion_guard_under_any_stack_limit(stack):
    # The guard reads the main thread's stack from its limit; an unlimited
    # or a tiny limit must still end in RecursionError, not a crash.
    import resource
    import subprocess

    limit = resource.RLIM_INFINITY if stack == "unlimited" else stack

    def set_limit():
        resource.setrlimit(resource.RLIMIT_STACK, (limit, resource.getrlimit(resource.RLIMIT_STACK)[1]))

    code = """
import tessaline as ts
expr = ts.Forward()
expr <<= ts.Literal("(") + ts.Optional(expr) + ts.Literal(")")
text = "(" * 3_000_000 + ")" * 3_000_000
f = ts.Forward(); f <<= f + ts.Literal("a")
for call in (lambda: expr.parse_string(text), lambda: expr.matches(text),
             lambda: expr.search_string_count(")" + text), lambda: f.search_string_count("aaa"),
             lambda: ts.MatchFirst([f]).matches("a"), lambda: ts.Group(f).parse_batch(["a"])):
    try:
        call(); print("ok")
    except RecursionError:
        print("RecursionError")
print(expr.parse_string("(())"))
"""
    try:
        proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=300, preexec_fn=set_limit)
    except ValueError:
        pytest.skip("the hard stack limit is lower")
    assert proc.returncode == 0, proc.stderr[-2000:]
    lines = proc.stdout.split("\n")
    assert set(lines[:6]) <= {"ok", "RecursionError"}
    assert lines[6] == str(["(", "(", ")", ")"])
