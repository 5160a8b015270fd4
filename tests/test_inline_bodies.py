"""matches, the MatchFirst/Optional/Suppress parse bodies, the inline counts
and the module functions."""

import pytest

import tessaline as t
from tessaline import (
    CaselessKeyword, CaselessLiteral, Char, Combine, Empty, Exactly, Forward, Group,
    LineEnd, LineStart, Literal as L, MatchFirst, NoMatch, OneOrMore, Optional,
    QuotedString, SkipTo, StringEnd, StringStart, Suppress, ZeroOrMore, rest_of_line,
)


MATCHES = [
    (lambda: Group(L("a")), "  a \n", True),
    (lambda: Group(L("a")), "a b", False),
    (lambda: Group(L("a")), "", False),
    (lambda: Optional(L("a")), "  ", True),
    (lambda: Optional(L("a")), "", True),
    (lambda: Optional(L("a")), "b", False),
    (lambda: MatchFirst([L("a"), L("ab")]), "ab", False),
    (lambda: MatchFirst([]), "", False),
    (lambda: Exactly(L("a"), 2), "a a", True),
    (lambda: Exactly(L("a"), 0), " \t", True),
    (lambda: Exactly(L("a"), 0), "a", False),
    (lambda: Exactly(Optional(L("x")), 1), "", False),
    (lambda: OneOrMore(Optional(L("x"))), "y", False),
    (lambda: OneOrMore(L("a")), " ab", True),
    (lambda: Combine(L("a") + L("b")), "ab", True),
    (lambda: Combine(L("a") + L("b")), "a b", False),
    (lambda: Combine(L("a") + L("b")), " ab", False),
    (lambda: SkipTo(L("x")), "abcx", True),
    (lambda: SkipTo(L("x")), "abc", False),
    (lambda: SkipTo(StringEnd()), "anything", True),
    (lambda: CaselessLiteral("ab"), "ABC", True),
    (lambda: CaselessLiteral("ab"), " AB", False),
    (lambda: CaselessKeyword("if"), " if", False),
    (lambda: CaselessKeyword("if"), "IF x", True),
    (lambda: StringEnd(), "", True),
    (lambda: StringEnd(), " ", False),
    (lambda: LineEnd(), "", True),
    (lambda: LineEnd(), "\nx", True),
    (lambda: LineEnd(), " \n", False),
    (lambda: Char("ab"), "bc", True),
    (lambda: Char("ab"), " a", False),
    (lambda: Char("é"), "éx", True),
    (lambda: QuotedString(), ' "a" ', True),
    (lambda: QuotedString(), '"a" b', False),
    (lambda: Suppress(L("a")), " a ", True),
]


@pytest.mark.parametrize("make, text, expected", MATCHES)
def test_matches(make, text, expected):
    assert make().matches(text) is expected


@pytest.mark.parametrize("make, answer", [
    (Empty, True), (StringStart, True), (LineStart, True), (rest_of_line, True),
    (lambda: ZeroOrMore(L("a")), True), (NoMatch, False),
])
@pytest.mark.parametrize("text", ["", " ", "abc", "é\n"])
def test_constant_matches(make, answer, text):
    assert make().matches(text) is answer


@pytest.mark.parametrize("make", [Empty, NoMatch, StringStart, LineStart, rest_of_line])
@pytest.mark.parametrize("method", ["matches", "search_string_count"])
def test_constant_bodies_still_check_the_argument(make, method):
    with pytest.raises(TypeError, match="argument 's'"):
        getattr(make(), method)(b"x")
    with pytest.raises(UnicodeEncodeError):
        getattr(make(), method)("\ud800")


def test_forward_matches_follows_its_target():
    f = Forward()
    assert f.matches("x") is False
    f <<= L("x")
    assert f.matches("x") is True


def test_match_first_parse_string():
    m = MatchFirst([L("a"), L("b")])
    assert m.parse_string(" b") == ["b"]
    with pytest.raises(ValueError) as e:
        m.parse_string("c")
    assert str(e.value) == "No match found"
    with pytest.raises(ValueError) as e:
        MatchFirst([]).parse_string("")
    assert str(e.value) == "No match found"


def test_optional_parse_string():
    assert Optional(L("a")).parse_string(" a") == ["a"]
    assert Optional(L("a")).parse_string("b") == []
    assert Optional(LineEnd()).parse_string("") == []
    assert LineEnd().parse_string("") == ["\n"]


def test_suppress_parse_bodies():
    s = Suppress(L("a"))
    assert s.parse_string("  a") == []
    with pytest.raises(ValueError) as e:
        s.parse_string("b")
    assert str(e.value) == "No match (suppressed)"
    rows = s.parse_batch(["a", "b", "a", " a"])
    assert rows == [[], [], [], []]
    assert rows[0] is rows[2]
    assert rows[1] is not rows[0] and rows[3] is not rows[0] and rows[1] is not rows[3]
    assert s.parse_batch([]) == []
    with pytest.raises(TypeError):
        s.parse_batch(["a", 1])


COUNTS = [
    (Empty, "abc", 3), (Empty, "é", 2), (Empty, "", 0),
    (StringStart, "abc", 1), (StringStart, "", 0),
    (StringEnd, "abc", 0), (StringEnd, "", 0), (NoMatch, "abc", 0),
    (LineEnd, "a", 0), (LineEnd, "a\n", 1), (LineEnd, "\n\n", 2),
    (LineStart, "a", 1), (LineStart, "\n", 1), (LineStart, "a\nb", 2), (LineStart, "a\nb\n", 2),
    (rest_of_line, "ab\ncd", 3), (rest_of_line, "ab\n", 2), (rest_of_line, "\n\n", 2),
    (lambda: Optional(L("a")), "bbb", 3), (lambda: Optional(L("a")), "aab", 3),
    (lambda: Optional(L("ab")), "abab", 2), (lambda: Optional(L("a")), "", 0),
    (lambda: ZeroOrMore(L("a")), "aaab", 2), (lambda: ZeroOrMore(L("a")), "a a b", 3),
    (lambda: OneOrMore(L("a")), " a a", 1), (lambda: OneOrMore(Optional(L("x"))), "yxy", 1),
    (lambda: Exactly(L("a"), 2), "aaaaa", 2), (lambda: Exactly(L("a"), 2), "a a a", 1),
    (lambda: Exactly(L("a"), 0), "abc", 3), (lambda: Exactly(Optional(L("x")), 1), "xyx", 2),
    (lambda: Group(Optional(L("a"))), "ab", 2), (lambda: Suppress(Optional(L("a"))), "bab", 3),
    (lambda: MatchFirst([L("a"), L("b")]), "abc", 2), (lambda: MatchFirst([]), "abc", 0),
    (lambda: Forward(), "abc", 0),
    (lambda: Combine(L("a") + L("b")), "ab ab a b", 2),
    (lambda: QuotedString("'"), "say 'hi' 'x'", 2), (lambda: QuotedString("'"), "'a\nb'", 0),
    (lambda: QuotedString("'", multiline=True), "'a\nb'", 1),
    (lambda: QuotedString("'"), "''", 1), (lambda: QuotedString("'"), "'", 0),
    (lambda: QuotedString("'", esc_char="\\"), "'a\\'b' c", 1),
    (lambda: QuotedString("'", esc_char="\\"), "'a\\\nb'", 1),
    (lambda: QuotedString("'", esc_char="'"), "'a' 'b'", 0),
    (lambda: SkipTo(L("x")), "abxcd", 2), (lambda: SkipTo(L("x")), "xax", 3),
    (lambda: SkipTo(L("x")), "abc", 0), (lambda: SkipTo(StringEnd()), "abc", 1),
    (lambda: Char("é"), "aéé", 2),
]


@pytest.mark.parametrize("make, text, expected", COUNTS)
def test_search_string_count(make, text, expected):
    assert make().search_string_count(text) == expected


def test_forward_count_after_set():
    f = Forward()
    f <<= L("a")
    assert f.search_string_count("aba") == 2


@pytest.mark.parametrize("make, text", [
    (lambda: rest_of_line(), "ab\ncd\n\nx"),
    (lambda: Optional(L("a")), "aab a"),
    (lambda: SkipTo(L("x")), "abxcdx"),
    (lambda: ZeroOrMore(Char("ab")), "ab ba c"),
])
def test_count_is_rows_plus_zero_width_matches(make, text):
    e = make()
    # offsets visited by the scan where the element matched zero bytes
    assert e.search_string_count(text) >= len(e.search_string(text))


BATCH_COUNTS = [
    (LineEnd, ["", "\n", " \n", "a"], 2),
    (lambda: Char("ab"), ["a", "b", "c", "", " a"], 2),
    (StringEnd, ["", "", "x"], 2),
    (Empty, ["a", "b", "c"], 3),
    (NoMatch, ["a"], 0),
    (lambda: Optional(NoMatch()), ["x", "y"], 2),
    (StringStart, ["x", " y"], 2),
    (LineStart, ["x", ""], 2),
]


@pytest.mark.parametrize("make, items, expected", BATCH_COUNTS)
def test_inline_batch_counts(make, items, expected):
    assert make().parse_batch_count(items) == expected
    assert make().parse_batch_count([]) == 0


@pytest.mark.parametrize("make", [Empty, NoMatch, LineEnd, StringEnd, lambda: Optional(L("a"))])
def test_inline_batch_counts_raise_for_tested_items(make):
    with pytest.raises(TypeError):
        make().parse_batch_count([1, "a"])
    with pytest.raises(TypeError):
        make().parse_batch_count(["a", "a", 1])


def test_batch_count_of_a_repeated_object():
    s = "x\n"[1:] + "y"  # a fresh object
    assert LineEnd().parse_batch_count([s] * 1000) == 1000
    assert LineEnd().parse_batch_count(["ab"] * 1000) == 0


# --- module functions

@pytest.mark.parametrize("fn, expected", [
    (t.nums, "0123456789"),
    (t.alphas_upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    (t.alphas_lower, "abcdefghijklmnopqrstuvwxyz"),
    (t.hexnums, "0123456789abcdefABCDEF"),
    (t.alphas, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
    (t.alphanums, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
])
def test_character_sets(fn, expected):
    assert fn() == expected
    assert fn() is not fn()
    assert fn.__module__ == "tessaline"
    assert fn.__text_signature__ == "()"
    with pytest.raises(TypeError):
        fn(1)


def test_printables():
    p = t.printables()
    assert len(p) == 94 and len(set(p)) == 94
    assert set(p) == {chr(c) for c in range(0x21, 0x7F)}
    assert p.startswith("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!")


@pytest.mark.parametrize("text, alternatives", [
    ("+ - * /", ["+", "-", "*", "/"]),
    ("  a\tb\n\nc  ", ["a", "b", "c"]),
    ("a\u3000b", ["a", "b"]),
    ("a\u00a0b", ["a", "b"]),
    ("a\u200bb", ["a\u200bb"]),
    ("a\x1cb", ["a\x1cb"]),
    ("x x", ["x", "x"]),
])
def test_one_of_words(text, alternatives):
    m = t.one_of(text)
    assert type(m) is MatchFirst
    for word in alternatives:
        assert m.parse_string(word) == [word]
    # the alternatives are tried in order: each word is found at its index
    assert m.search_string(" ".join(alternatives)) == [[w] for w in alternatives]


def test_one_of_order_and_errors():
    assert t.one_of("< <=").parse_string("<=") == ["<"]
    assert t.one_of("<= <").parse_string("<=") == ["<="]
    with pytest.raises(ValueError) as e:
        t.one_of("a b").parse_string("c")
    assert str(e.value) == "No match found"
    for bad in ["", " \t\n"]:
        with pytest.raises(ValueError) as e:
            t.one_of(bad)
        assert str(e.value) == "one_of requires at least one string"
    with pytest.raises(TypeError) as e:
        t.one_of(5)
    assert str(e.value) == "argument 'strs': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError) as e:
        t.one_of()
    assert str(e.value) == "one_of() missing 1 required positional argument: 'strs'"
    assert t.one_of(strs="a").parse_string("a") == ["a"]
    assert t.one_of.__text_signature__ == "(strs)"
    assert t.one_of.__doc__
