"""Several threads on shared grammars while a Forward is re-targeted.

Parses run from several threads on the same element objects while another
thread replaces the target of a Forward inside them, through `<<=` and
`Forward.set`. Every answer must be one the grammar gives with either target,
and every thread must finish in bounded time: a lock that is never released
shows up as a thread still alive at the join (or, where the waiting thread
holds the interpreter lock, as a child interpreter stopped by its watchdog).
"""

import subprocess
import sys
import textwrap
import threading
import time

import pytest

import tessaline as ts

JOIN_TIMEOUT = 120  # seconds; the work below takes well under one


def run_threads(targets, timeout=JOIN_TIMEOUT):
    errors = []

    def wrap(fn):
        def run():
            try:
                fn()
            except BaseException as e:  # noqa: BLE001 - reported below
                errors.append(e)
        return run

    threads = [threading.Thread(target=wrap(t), daemon=True) for t in targets]
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # switch threads as often as possible
    try:
        for t in threads:
            t.start()
        deadline = time.monotonic() + timeout
        for t in threads:
            t.join(max(0.0, deadline - time.monotonic()))
    finally:
        sys.setswitchinterval(old)
    alive = [t.name for t in threads if t.is_alive()]
    assert not alive, f"threads still running after {timeout}s: {alive}"
    if errors:
        raise errors[0]


def run_isolated(code, watchdog=20, timeout=120):
    """Runs code in a child interpreter whose watchdog ends it (status 1,
    with every thread's traceback) when it has not finished in time; a
    thread stuck in a lock wait while holding the interpreter lock cannot
    be seen from inside."""
    prelude = f"import faulthandler; faulthandler.dump_traceback_later({watchdog}, exit=True)\n"
    proc = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=timeout)
    assert proc.returncode == 0, (
        f"child ended with {proc.returncode}\nstdout:\n{proc.stdout[-2000:]}\n"
        f"stderr:\n{proc.stderr[-3000:]}")
    return proc.stdout


def arithmetic(expr):
    """Sets expr to an arithmetic grammar that refers back to expr."""
    operand = ts.Word(ts.nums()) | ts.Group(ts.Suppress(ts.Literal("(")) + expr + ts.Suppress(ts.Literal(")")))
    return operand + ts.ZeroOrMore(ts.Char("+-*/") + operand)


TEXT = "1 + (2 * (3 - 4)) / 5 + ((6))"
BATCH = [TEXT, "7", "(8 + 9)", "x", TEXT] * 20


def questions(elem, text, batch):
    """Every method of the element once; the answers as one tuple."""
    try:
        parsed = elem.parse_string(text)
    except ValueError as e:
        parsed = ("ValueError", str(e))
    return (
        parsed,
        elem.matches(text),
        elem.search_string(text),
        elem.search_string_count(text),
        elem.transform_string(text, "_"),
        elem.parse_batch(batch),
        elem.parse_batch_count(batch),
    )


def test_parses_agree_while_a_forward_is_reset_with_equal_targets():
    expr = ts.Forward()
    expr <<= arithmetic(expr)
    top = ts.Group(expr) + ts.Optional(ts.rest_of_line())
    wrappers = [expr, top, ts.MatchFirst([expr]), ts.Suppress(expr), ts.OneOrMore(ts.Group(expr))]
    expected = [questions(w, TEXT, BATCH) for w in wrappers]
    stop = threading.Event()
    sets = [0]

    def setter():
        nonlocal expr
        while not stop.is_set():
            target = arithmetic(expr)
            if sets[0] % 2:
                expr.set(target)
            else:
                expr <<= target
            sets[0] += 1

    def parser(k):
        def run():
            for i in range(60):
                w = (i + k) % len(wrappers)
                assert questions(wrappers[w], TEXT, BATCH) == expected[w]
        return run

    def parsers_then_stop():
        try:
            run_threads([parser(k) for k in range(4)])
        finally:
            stop.set()

    run_threads([setter, parsers_then_stop])
    print(f"\n{4 * 60 * 7} method calls on 4 threads, {sets[0]} target replacements")
    assert sets[0] > 0


def test_each_call_sees_one_target_or_the_other():
    # A set may land between two calls, never inside one: each answer is the
    # answer of one of the two targets.
    inner = ts.Forward()
    elem = ts.ZeroOrMore(inner | ts.Char("-"))
    text = "a-a b-a"
    batch = [text, "b", "a"] * 7
    answers = []
    for target in (ts.Literal("a"), ts.Literal("b")):
        inner <<= target
        answers.append([repr(a) for a in questions(elem, text, batch)])
    assert answers[0] != answers[1]
    stop = threading.Event()

    def setter():
        flip = False
        while not stop.is_set():
            inner.set(ts.Literal("b") if flip else ts.Literal("a"))
            flip = not flip

    seen = [set() for _ in answers[0]]

    def parser():
        for _ in range(400):
            for i, a in enumerate(questions(elem, text, batch)):
                assert repr(a) in (answers[0][i], answers[1][i])
                seen[i].add(repr(a))

    def parsers_then_stop():
        try:
            run_threads([parser for _ in range(3)])
        finally:
            stop.set()

    run_threads([setter, parsers_then_stop])
    assert all(seen)


def test_building_and_dropping_grammars_while_others_parse_shared_ones():
    shared_word = ts.Word(ts.alphas())
    shared = ts.Group(shared_word + ts.Optional(ts.Literal(",")))
    text = "alpha, beta gamma, delta " * 50
    want = shared.search_string(text)

    def builder():
        for i in range(300):
            g = ts.OneOrMore(ts.Group(shared_word + ts.Literal(str(i % 10))))
            f = ts.Forward()
            f <<= g | ts.Suppress(f + shared)  # a cycle, never freed
            g.search_string_count(text)
            del g

    def parser():
        for _ in range(150):
            assert shared.search_string(text) == want

    run_threads([builder, builder, parser, parser, parser])


def test_specialised_bodies_shared_between_threads():
    text = "if x1 = 'ab' + foo(12, bar) ; else y2 = 3.5 " * 200
    batch = text.split(" ")
    elems = [ts.Literal("ab"), ts.Keyword("if"), ts.Word(ts.alphas(), ts.alphanums()), ts.Char("=+"),
             ts.Regex(r"[a-z]+\d*"), ts.Regex(r"\s+"), ts.CaselessLiteral("IF"),
             ts.Word(ts.alphas()) + ts.Optional(ts.Literal("=")),
             ts.QuotedString("'")]
    want = [questions(e, text, batch) for e in elems]
    flat = [e._search_string_flat(text) for e in elems if hasattr(e, "_search_string_flat")]

    def worker(k):
        def run():
            for i in range(40):
                j = (i + k) % len(elems)
                assert questions(elems[j], text, batch) == want[j]
            assert [e._search_string_flat(text) for e in elems if hasattr(e, "_search_string_flat")] == flat
        return run

    run_threads([worker(k) for k in range(6)])


def test_recursion_error_releases_the_forward_for_a_later_set():
    # A left-recursive target exhausts the guard on every path; each must
    # leave the Forward's lock free so that another thread can set it.
    out = run_isolated("""
        import threading, tessaline as ts
        f = ts.Forward()
        f <<= f + ts.Literal("a")
        outer = ts.MatchFirst([f])
        calls = [lambda: f.parse_string("aaa"), lambda: f.matches("aaa"),
                 lambda: f.search_string("aaa"), lambda: f.search_string_count("aaa"),
                 lambda: f.parse_batch(["aaa"]), lambda: f.parse_batch_count(["aaa", "b"]),
                 lambda: outer.matches("aaa"), lambda: outer.parse_batch_count(["aaa"]),
                 lambda: f.transform_string("aaa", "-")]
        for call in calls:
            try:
                call()
            except RecursionError:
                pass
            else:
                raise SystemExit("no RecursionError")
        t = threading.Thread(target=lambda: f.set(ts.Literal("a")))
        t.start(); t.join()
        print(f.parse_string("a a"), outer.matches("a"))
    """)
    assert out.strip() == "['a'] True"


def test_deep_recursion_in_a_thread_with_a_small_stack():
    # The recursion guard measures the stack of the thread it runs on.
    out = run_isolated("""
        import threading, tessaline as ts
        expr = ts.Forward()
        expr <<= ts.Literal("(") + ts.Optional(expr) + ts.Literal(")")
        text = "(" * 200000 + ")" * 200000
        results = []
        def work():
            for call in (lambda: expr.parse_string(text), lambda: expr.matches(text),
                         lambda: expr.search_string_count(text), lambda: expr.parse_batch_count([text])):
                try:
                    call()
                    results.append("ok")
                except RecursionError:
                    results.append("RecursionError")
        for size in (256 << 10, 1 << 20, 8 << 20):
            threading.stack_size(size)
            t = threading.Thread(target=work)
            t.start(); t.join()
        print(results.count("RecursionError") + results.count("ok"))
        print(expr.parse_string("((()))"))
    """, watchdog=60, timeout=180)
    lines = out.split("\n")
    assert lines[0] == "12"
    assert lines[1] == str(["(", "(", "(", ")", ")", ")"])


def test_memory_error_under_a_forward_releases_its_lock():
    # A failed allocation inside a match through a Forward surfaces as
    # MemoryError; the Forward must be usable (and settable) afterwards.
    import os
    if os.environ.get("TESSALINE_SANITIZED"):
        pytest.skip("address-space limits do not mix with the sanitizer runtime")
    run_isolated("""
        import re, resource, tessaline as ts
        big = "x" * (64 << 20)
        f = ts.Forward()
        f <<= ts.Combine(ts.rest_of_line())
        outer = ts.MatchFirst([f])
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        vm = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + (48 << 20), hard))
        failed = []
        for call in (lambda: outer.parse_string(big), lambda: outer.matches(big),
                     lambda: f.search_string_count(big)):
            try:
                call()
            except MemoryError:
                failed.append(1)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        assert failed, "no allocation failed"
        f <<= ts.Literal("a")
        assert f.parse_string("a") == ["a"]
    """, watchdog=3)
