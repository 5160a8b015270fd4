"""Combinators, the whitespace rule, Forward and recursion, observed through
the generic method bodies (parse_string of a Group and the like)."""

import re
import threading

import pytest

import tessaline as ts

L = ts.Literal


def failure(position, message):
    return f"ParseException at position {position}: {message}"


def check(error_text, parse, text, expected):
    """expected: a token list, or (position, message) of the failure."""
    if isinstance(expected, tuple):
        assert error_text(ValueError, parse, text) == failure(*expected)
    else:
        assert parse(text) == expected


def group_check(error_text, element, text, expected):
    if not isinstance(expected, tuple):
        expected = [expected]
    check(error_text, ts.Group(element).parse_string, text, expected)


# ---------------------------------------------------------------- And and the whitespace rule

@pytest.mark.parametrize("element, text, expected", [
    (L("a") + L("b"), "ab", ["a", "b"]),
    (L("a") + L("b"), "a b", ["a", "b"]),
    (L("a") + L("b"), "a\t\r\n b", ["a", "b"]),
    (L("a") + L("b"), "a c", (2, "Expected 'b'")),
    (L("a") + L("b"), "a\x0bb", (1, "Expected 'b'")),
    (L("a") + L("b"), "a\x0cb", (1, "Expected 'b'")),
    (L("a") + L("b"), "a\xa0b", (1, "Expected 'b'")),
    (L("a") + L("b") + L("c"), "a b  c", ["a", "b", "c"]),
    (L("a") + L("b") + L("c"), "a b  d", (5, "Expected 'c'")),
    (L("a") + L("b") + L("c"), "x", (0, "Expected 'a'")),
    (L("é") + ts.Char("b"), "é x", (3, "Expected one of 'b'")),
    (ts.Group(L("a") + L("b")) + L("c"), "a b c", [["a", "b"], "c"]),
])
def test_and(error_text, element, text, expected):
    group_check(error_text, element, text, expected)


@pytest.mark.parametrize("element, text, expected", [
    # the match of a sequence ends at its last child: trailing whitespace stays
    (L("a") + L("b"), "a b  c", "-  c"),
    # the match test skips whitespace before the first child as well
    (L("a") + L("b"), "x a b", "x-"),
    (ts.ZeroOrMore(L("a")), "b a", "b-"),
    (ts.ZeroOrMore(L("a")), "a a b", "- b"),
    (ts.OneOrMore(L("a")), "aa a", "-"),
    (ts.Combine(ts.OneOrMore(L("a"))), "aa a", "- -"),
    (ts.Group(L("a") + L("b")), "x a b", "x-"),
])
def test_match_test_whitespace(element, text, expected):
    assert element.transform_string(text, "-") == expected


def test_and_transform_string_is_generic():
    # each later match starts at the whitespace before it
    assert (L("a") + L("b")).transform_string("ab ab a b abc", "X") == "XXXXc"
    assert (L("a") + L("b")).transform_string("", "X") == ""


# ---------------------------------------------------------------- MatchFirst

@pytest.mark.parametrize("element, text, expected", [
    (L("a") | L("b"), "b", ["b"]),
    (L("a") | L("b"), "c", (0, "Expected 'b'")),
    (L("a") | L("ab"), "ab", ["a"]),
    (L("c") | (L("a") + L("b")), "a x", (2, "Expected 'b'")),
    (ts.MatchFirst([L("a") + L("b"), L("c")]), "a x", (0, "Expected 'c'")),
    (ts.MatchFirst([]), "x", (0, "No match found")),
    (ts.MatchFirst([]), "   ", (3, "No match found")),
    (ts.MatchFirst([L("a"), L("b")]), "  b", ["b"]),
])
def test_match_first(error_text, element, text, expected):
    group_check(error_text, element, text, expected)


def test_match_first_does_not_skip_whitespace_itself(error_text):
    element = ts.Combine(L("a") + (L("b") | L("c")))
    assert error_text(ValueError, element.parse_string, "a b") == failure(1, "Expected 'c'")
    assert element.parse_string("ac") == ["ac"]


def test_match_first_generic_methods():
    element = L("ab") | ts.Char("a")
    assert element.search_string("aab") == [["a"], ["ab"]]
    assert element.transform_string("aab", "-") == "--"
    assert element.parse_batch(["ab", "a", "b", " a"]) == [["ab"], ["a"], [], []]
    assert element.parse_batch_count(["ab", "a", "b", " a"]) == 2


# ---------------------------------------------------------------- Optional

@pytest.mark.parametrize("element, text, expected", [
    (ts.Optional(L("x")), "y", []),
    (ts.Optional(L("x")), "x", ["x"]),
    (L("a") + ts.Optional(L("x")) + L("b"), "a b", ["a", "b"]),
    (L("a") + ts.Optional(L("x")) + L("b"), "a x b", ["a", "x", "b"]),
    (L("a") + ts.Optional(L("x") + L("y")) + L("x"), "a x", ["a", "x"]),
])
def test_optional(error_text, element, text, expected):
    group_check(error_text, element, text, expected)


def test_optional_generic_methods():
    element = ts.Optional(L("ab"))
    assert element.search_string("bab") == [["ab"]]
    assert element.transform_string("abab", "-") == "--"
    assert element.transform_string("xyz", "-") == "xyz"
    assert element.parse_batch(["ab", "y", " ab"]) == [["ab"], [], []]


# ---------------------------------------------------------------- repetitions

@pytest.mark.parametrize("element, text, expected", [
    (ts.ZeroOrMore(L("a")), "a a b", ["a", "a"]),
    (ts.ZeroOrMore(L("a")), "b", []),
    (ts.ZeroOrMore(L("a")), "", []),
    (ts.ZeroOrMore(ts.Optional(L("x"))), "y", []),
    (ts.ZeroOrMore(ts.Empty()), "abc", []),
    (ts.ZeroOrMore(L("a") | ts.Empty()), "aaa", ["a", "a", "a"]),
    (ts.ZeroOrMore(ts.Empty() | L("a")), "aaa", []),
    (ts.ZeroOrMore(ts.ZeroOrMore(L("a"))), "a a", ["a", "a"]),
    (ts.ZeroOrMore(ts.Group(L("a") + L("b"))), "ab a b", [["a", "b"], ["a", "b"]]),
    (ts.OneOrMore(L("a")), "a a b", ["a", "a"]),
    (ts.OneOrMore(L("a")), "b", (0, "Expected at least one match")),
    (ts.OneOrMore(L("a")), "  b", (2, "Expected at least one match")),
    (ts.OneOrMore(ts.Optional(L("x"))), "y", (0, "Expected at least one match")),
    (ts.OneOrMore(ts.Empty()), "", (0, "Expected at least one match")),
    (ts.Exactly(L("a"), 2), "a a", ["a", "a"]),
    (ts.Exactly(L("a"), 2), "a a a", ["a", "a"]),
    (ts.Exactly(L("a"), 2), "a b", (2, "Expected 'a'")),
    (ts.Exactly(L("a"), 0), "", []),
    (ts.Exactly(L("a"), 0), "b", []),
    (ts.Exactly(ts.Optional(L("x")), 1), " y", (1, "No progress in Exactly")),
    # the error stands after the whitespace skipped for the failing iteration
    (ts.Exactly(ts.Optional(L("x")), 2), "x  y", (3, "No progress in Exactly")),
    (ts.Exactly(ts.Group(ts.Char("a")), 2), "aa", [["a"], ["a"]]),
])
def test_repetitions(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_repetitions_skip_whitespace_before_the_first_iteration():
    # Unlike a leaf, a repetition skips whitespace before every iteration,
    # the first included, so the list methods (which do not skip at the top)
    # still find the match.
    assert ts.ZeroOrMore(L("a")).parse_batch([" a", "b"]) == [["a"], []]
    assert ts.OneOrMore(L("a")).parse_batch(["  a a", "b"]) == [["a", "a"], []]
    assert ts.Exactly(L("a"), 1).parse_batch([" a"]) == [["a"]]
    assert ts.Group(L("a")).parse_batch([" a"]) == [[]]


@pytest.mark.parametrize("element, inputs, count", [
    (ts.ZeroOrMore(L("x")), ["a", "b"], 2),
    (ts.OneOrMore(L("a")), ["a", " a", "b", ""], 2),
    (ts.OneOrMore(ts.Optional(L("x"))), ["y", "x"], 1),
    (ts.Exactly(L("a"), 2), ["aa", "a", "a a", "aaa"], 3),
    (ts.Exactly(ts.Optional(L("x")), 1), ["y", "x"], 1),
    (ts.Exactly(ts.Empty(), 0), ["y"], 1),
])
def test_repetition_batch_counts(element, inputs, count):
    assert element.parse_batch_count(inputs) == count


def test_long_repetition_is_not_recursive():
    text = "a" * 200_000
    assert ts.ZeroOrMore(L("a")).parse_string(text) == ["a"] * 200_000
    assert ts.OneOrMore(ts.Char("a")).transform_string(text + "b", "-") == "-b"


# ---------------------------------------------------------------- Group

@pytest.mark.parametrize("element, text, expected", [
    (ts.Group(ts.Optional(L("x"))), "y", [[]]),
    (ts.Group(L("a") + ts.Group(L("b") + ts.Group(L("c")))), "abc", [["a", ["b", ["c"]]]]),
    (ts.Group(ts.Group(ts.Group(L("a")))), "a", [[[["a"]]]]),
    (ts.Group(L("a")), "b", (0, "Expected 'a'")),
])
def test_group(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_group_generic_methods():
    element = ts.Group(L("a") + L("b"))
    assert element.search_string("ab ab") == [[["a", "b"]], [["a", "b"]]]
    assert element.transform_string("ab x ab", "-") == "- x-"
    assert element.parse_batch(["ab", " a b", "a"]) == [[["a", "b"]], [["a", "b"]], []]
    # the count asks the child: the sequence skips the leading space itself
    assert element.parse_batch_count(["a b", " ab", "b"]) == 2
    assert ts.Group(L("a")).parse_batch_count(["a", " a", "b", "ab"]) == 2


# ---------------------------------------------------------------- Suppress

@pytest.mark.parametrize("element, text, expected", [
    (L("a") + ts.Suppress(L(",")) + L("b"), "a, b", ["a", "b"]),
    (ts.Suppress(L("x")), "y", (0, "Suppress: no match")),
    (L("a") + ts.Suppress(L("x")), "a y", (2, "Suppress: no match")),
    (ts.Suppress(L("a") + L("b")), "a b", []),
    (ts.Suppress(ts.Group(L("a"))), "a", []),
])
def test_suppress(error_text, element, text, expected):
    group_check(error_text, element, text, expected)


def test_suppress_tests_its_child_with_the_match_test():
    # Inside a Combine no container skips whitespace while parsing, but the
    # suppressed child is only tested, and its test always skips.
    element = ts.Combine(L("a") + ts.Suppress(L("b") + L("c")))
    assert element.parse_string("ab c") == ["ab c"]


def test_suppress_generic_methods():
    element = ts.Suppress(L("a"))
    assert element.search_string("aa") == [[], []]
    assert element.search_string("bab") == [[]]
    assert element.transform_string("banana", "o") == "bonono"
    assert element.parse_batch_count(["a", "b", " a", "ab"]) == 2


# ---------------------------------------------------------------- Combine

@pytest.mark.parametrize("element, text, expected", [
    (ts.Combine(L("a") + L("b")), "ab", ["ab"]),
    (ts.Combine(L("a") + L("b")), "  ab", ["ab"]),
    (ts.Combine(L("a") + L("b")), "a b", (1, "Expected 'b'")),
    (ts.Combine(ts.Optional(L("x"))), "y", [""]),
    (ts.Combine(ts.Group(L("a")) + L("b")), "ab", ["ab"]),
    (ts.Combine(ts.OneOrMore(L("a"))), "aa a", ["aa"]),
    (ts.Combine(ts.Char("é") + ts.Char("b")), "éb", ["éb"]),
    (ts.Combine(L("a") + ts.Suppress(L("b")) + L("c")), "abc", ["abc"]),
])
def test_combine(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_combine_restores_whitespace_skipping_after_it():
    element = ts.Group(ts.Combine(L("a") + L("b")) + L("c") + L("d"))
    assert element.parse_string("ab c  d") == [["ab", "c", "d"]]


def test_combine_generic_methods():
    element = ts.Combine(L("a") + L("b"))
    assert element.search_string("ab a b ab") == [["ab"], ["ab"]]
    assert element.transform_string("ab a b", "X") == "X a b"
    assert element.parse_batch(["ab", "a b", " ab"]) == [["ab"], [], []]
    assert element.parse_batch_count(["ab", "a b", "abab"]) == 2
    assert ts.Combine(ts.Optional(L("x"))).search_string("yxy") == [["x"]]


# ---------------------------------------------------------------- SkipTo

@pytest.mark.parametrize("element, text, expected", [
    (ts.SkipTo(L("x")), "abx", ["ab"]),
    (ts.SkipTo(L("x")), "x", [""]),
    (ts.SkipTo(L("x")), "abc", (0, "SkipTo: target not found")),
    (ts.SkipTo(L("x")), "", (0, "SkipTo: target not found")),
    (ts.SkipTo(L("x")), "  abc", (2, "SkipTo: target not found")),
    (ts.SkipTo(L("x")), "  abx", ["ab"]),
    (ts.SkipTo(L("x")), "ab x", ["ab "]),
    (ts.SkipTo(ts.StringEnd()), "abc", ["abc"]),
    (ts.SkipTo(ts.StringEnd()), "", [""]),
    (ts.SkipTo(ts.LineEnd()), "ab\ncd", ["ab"]),
    (ts.SkipTo(L("é")), "abé", ["ab"]),
    (ts.SkipTo(ts.Char("x")), "éx", ["é"]),
    # the target is tested, and a sequence's test skips whitespace first
    (ts.SkipTo(L("x") + L("y")), "ab x y", ["ab"]),
])
def test_skip_to(error_text, element, text, expected):
    check(error_text, element.parse_string, text, expected)


def test_skip_to_leaves_the_target_unconsumed():
    element = ts.Group(ts.SkipTo(L("x")) + L("x"))
    assert element.parse_string("abx") == [["ab", "x"]]


def test_skip_to_generic_methods():
    element = ts.SkipTo(L("x"))
    assert element.search_string("abx") == [["ab"]]
    assert element.search_string("abxcdx") == [["ab"], ["cd"]]
    assert element.transform_string("abxcdx", "-") == "-x-x"
    assert element.parse_batch(["abx", "x", "ab"]) == [["ab"], [""], []]
    assert element.parse_batch_count(["abx", "x", "ab"]) == 2
    assert ts.SkipTo(ts.StringEnd()).parse_batch(["ab", ""]) == [["ab"], [""]]


@pytest.mark.parametrize("element, text, rows, transformed", [
    # the scan moves on by one byte after an empty match; a SkipTo tried
    # inside a character does not match there
    (ts.SkipTo(ts.Char("é")), "aéé", [["a"]], "-éé"),
    (ts.SkipTo(ts.Char("é")), "éé", [], "éé"),
    (ts.SkipTo(ts.Char("x")), "éxéx", [["é"], ["é"]], "-x-x"),
    (ts.SkipTo(L("€")), "a€€b", [["a"]], "-€€b"),
])
def test_skip_to_never_cuts_a_character(element, text, rows, transformed):
    assert element.search_string(text) == rows
    assert element.transform_string(text, "-") == transformed


# ---------------------------------------------------------------- Forward

def test_forward_without_target(error_text):
    fwd = ts.Forward()
    assert error_text(ValueError, fwd.parse_string, "  a") == failure(2, "Forward not initialized")
    assert error_text(ValueError, ts.Group(fwd).parse_string, "a") == (
        failure(0, "Forward not initialized"))
    assert fwd.search_string("a") == []
    assert fwd.transform_string("a", "x") == "a"
    assert fwd.parse_batch(["a"]) == [[]]
    assert fwd.parse_batch_count(["a", "b"]) == 0


def test_forward_with_target():
    fwd = ts.Forward()
    fwd <<= L("a")
    assert fwd.parse_string(" a") == ["a"]
    assert fwd.search_string("aba") == [["a"], ["a"]]
    assert fwd.transform_string("aba", "x") == "xbx"
    assert fwd.parse_batch(["a", "b"]) == [["a"], []]
    assert fwd.parse_batch_count(["a", "b"]) == 1


def test_forward_target_set_twice_uses_the_second(error_text):
    fwd = ts.Forward()
    fwd <<= L("a")
    fwd <<= L("b")
    assert fwd.parse_string("b") == ["b"]
    assert error_text(ValueError, fwd.parse_string, "a") == failure(0, "Expected 'b'")


def nested_parens():
    fwd = ts.Forward()
    fwd <<= L("(") + ts.Optional(fwd) + L(")")
    return fwd


def test_recursive_grammar():
    fwd = nested_parens()
    assert fwd.parse_string("((()))") == ["(", "(", "(", ")", ")", ")"]
    assert ts.Group(fwd).parse_string("(())") == [["(", "(", ")", ")"]]
    assert fwd.search_string("x(()) ()") == [["(", "(", ")", ")"], ["(", ")"]]
    assert fwd.transform_string("x(()) (()", "P") == "xP (P"
    assert fwd.parse_batch_count(["()", "(()", "(())"]) == 2


DEPTH = 3000
DEEP_TEXT = "(" * DEPTH + ")" * DEPTH
DEEP_TOKENS = ["("] * DEPTH + [")"] * DEPTH

DEEP_CALLS = {
    "group_parse_string": (lambda f: ts.Group(f).parse_string(DEEP_TEXT), [DEEP_TOKENS]),
    "parse_string": (lambda f: f.parse_string(DEEP_TEXT), DEEP_TOKENS),
    "search_string": (lambda f: f.search_string(DEEP_TEXT), [DEEP_TOKENS]),
    "transform_string": (lambda f: f.transform_string(DEEP_TEXT, "X"), "X"),
    "parse_batch": (lambda f: f.parse_batch([DEEP_TEXT]), [DEEP_TOKENS]),
    "parse_batch_count": (lambda f: f.parse_batch_count([DEEP_TEXT, "()"]), 2),
    "combine": (lambda f: ts.Combine(f).parse_string(DEEP_TEXT), [DEEP_TEXT]),
}


@pytest.mark.parametrize("name", sorted(DEEP_CALLS))
def test_deeply_nested_input_parses(name):
    call, expected = DEEP_CALLS[name]
    assert call(nested_parens()) == expected


def _left_recursive_grammars():
    def plus_self():
        f = ts.Forward()
        f <<= f + L("a")
        return f

    def self_only():
        f = ts.Forward()
        f <<= f
        return f

    def set_self():
        f = ts.Forward()
        f.set(f)
        return f

    def alternative():
        f = ts.Forward()
        f <<= L("q") | f
        return f

    def optional_prefix():
        f = ts.Forward()
        f <<= ts.Optional(L("x")) + f
        return f

    def through_group():
        f = ts.Forward()
        f <<= ts.Group(f)
        return f

    def through_suppress():
        f = ts.Forward()
        f <<= ts.Suppress(f) + L("a")
        return f

    def through_repetition():
        f = ts.Forward()
        f <<= ts.ZeroOrMore(f)
        return f

    def mutual():
        f, g = ts.Forward(), ts.Forward()
        f <<= g + L("a")
        g <<= ts.Optional(L("b")) + f
        return f

    return {fn.__name__: fn for fn in [plus_self, self_only, set_self, alternative,
                                        optional_prefix, through_group, through_suppress,
                                        through_repetition, mutual]}


LEFT_RECURSIVE = _left_recursive_grammars()

RECURSION_CALLS = {
    "parse_string": lambda f: f.parse_string("a"),
    "group_parse_string": lambda f: ts.Group(f).parse_string("a"),
    "search_string": lambda f: f.search_string("a"),
    "transform_string": lambda f: f.transform_string("a", "x"),
    "parse_batch": lambda f: f.parse_batch(["a"]),
    "parse_batch_count": lambda f: f.parse_batch_count(["a"]),
    "combine": lambda f: ts.Combine(f).parse_string("a"),
}


@pytest.mark.parametrize("call_name", sorted(RECURSION_CALLS))
@pytest.mark.parametrize("grammar", sorted(LEFT_RECURSIVE))
def test_recursion_without_progress_raises_recursion_error(grammar, call_name):
    with pytest.raises(RecursionError) as info:
        RECURSION_CALLS[call_name](LEFT_RECURSIVE[grammar]())
    assert re.search("recursion", str(info.value), re.IGNORECASE)


def test_empty_inputs_never_reach_the_element():
    # An empty text or list is answered without running the element, so even
    # a grammar that cannot be run gives the empty answer.
    looping = LEFT_RECURSIVE["plus_self"]()
    assert looping.search_string("") == []
    assert looping.transform_string("", "x") == ""
    assert looping.parse_batch([]) == []
    assert looping.parse_batch_count([]) == 0


def test_recursion_error_leaves_no_trace():
    looping = LEFT_RECURSIVE["plus_self"]()
    for _ in range(50):
        with pytest.raises(RecursionError):
            looping.parse_string("a")
        with pytest.raises(RecursionError):
            looping.parse_batch_count(["a"])
    fwd = nested_parens()
    assert ts.Group(fwd).parse_string(DEEP_TEXT) == [DEEP_TOKENS]
    assert fwd.transform_string(DEEP_TEXT, "X") == "X"


def _in_thread(func):
    box = {}

    def target():
        try:
            box["value"] = func()
        except BaseException as exc:  # reported to the test below
            box["error"] = exc

    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
    return box


def test_deep_input_in_a_thread():
    fwd = nested_parens()
    box = _in_thread(lambda: (ts.Group(fwd).parse_string(DEEP_TEXT),
                              fwd.parse_batch_count([DEEP_TEXT])))
    assert "error" not in box, box.get("error")
    assert box["value"] == ([DEEP_TOKENS], 1)


def test_left_recursion_in_a_thread():
    looping = LEFT_RECURSIVE["plus_self"]()
    for call in RECURSION_CALLS.values():
        box = _in_thread(lambda: call(looping))
        assert isinstance(box.get("error"), RecursionError), box


def test_same_grammar_from_several_threads():
    fwd = nested_parens()
    texts = ["(" * n + ")" * n for n in (1, 50, 500)]
    results = []

    def work():
        out = []
        for _ in range(20):
            out.append([len(fwd.parse_string(t)) for t in texts])
        results.append(out)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [[[2, 100, 1000]] * 20] * 4


def test_very_deep_input_ends_in_a_result_or_recursion_error(run_python):
    out = run_python("""
        import tessaline as ts
        f = ts.Forward()
        f <<= ts.Literal("(") + ts.Optional(f) + ts.Literal(")")
        n = 300_000
        text = "(" * n + ")" * n
        calls = [
            lambda: ts.Group(f).parse_string(text),
            lambda: f.parse_string(text),
            lambda: f.search_string(text),
            lambda: f.transform_string(text, "X"),
            lambda: f.parse_batch([text]),
            lambda: f.parse_batch_count([text]),
        ]
        for call in calls:
            try:
                call()
            except RecursionError:
                pass
        assert f.parse_string("(())") == ["(", "(", ")", ")"]
        print("ok")
    """)
    assert out.strip() == "ok"


def test_very_deep_grammar_ends_in_a_result_or_recursion_error(run_python):
    out = run_python("""
        import tessaline as ts
        n = 300_000
        element = ts.Literal("a")
        for _ in range(n):
            element = ts.Group(element)
        try:
            result = element.parse_string("a")
        except RecursionError:
            pass
        else:
            depth = 0
            while isinstance(result, list):
                assert len(result) == 1
                result = result[0]
                depth += 1
            assert (depth, result) == (n + 1, "a")
        try:
            element.transform_string("bab", "-")
        except RecursionError:
            pass
        print("ok")
    """)
    assert out.strip() == "ok"


def test_releasing_a_very_deep_grammar_does_not_crash(run_python):
    out = run_python("""
        import tessaline as ts
        for wrapper in (ts.Group, ts.Optional, ts.Suppress):
            element = ts.Literal("a")
            for _ in range(1_000_000):
                element = wrapper(element)
            del element
        chain = ts.Literal("a")
        for _ in range(300_000):
            chain = ts.Char("c") | (chain + ts.Literal("b"))
        del chain
        print("ok")
    """)
    assert out.strip() == "ok"
