"""Specialised bodies of And.

Exact results and messages of parse_string, the full-match test, the scan
and its count, the batch count with its shortcuts, and the shapes and
sharing of parse_batch (one repeated row for a list of one object, else one
flat list of interned token strs). The walks are checked against the generic
path on generated inputs: Exactly(expr, 1) runs the And's own operations
through the generic drivers, and its whitespace handling is the same for
children that skip whitespace.
"""

import functools
import operator
import random
import re
import sys

import pytest

from tessaline import (
    CaselessLiteral, Char, Combine, Exactly, Group, Keyword, LineEnd, Literal,
    OneOrMore, Optional, QuotedString, Regex, StringEnd, Suppress, Word,
    ZeroOrMore, alphas, nums, rest_of_line,
)

L = Literal


def fresh(s):
    """An equal str that is a different object (for texts of 2+ characters)."""
    return (s + "!")[:-1]


def seq(*elements):
    return functools.reduce(operator.add, elements)


# ------------------------------------------------------------------ parse_string

@pytest.mark.parametrize("expr, text, expected", [
    (L("a") + L("b"), "  a   b  ", ["a", "b"]),
    (L("a") + L("b"), "a b c", ["a", "b"]),                       # trailing text ignored
    (CaselessLiteral("ab") + L("c"), "AB c", ["AB", "c"]),        # the text found
    (QuotedString() + L("x"), '"q" x', ['"q"', "x"]),            # the span, quotes kept
    (L("a") + LineEnd(), "a", ["a"]),                             # zero bytes: no token
    (Group(L("a") + L("b")) + L("c"), "a b c", [["a", "b"], "c"]),
    (Suppress(L("a")) + L("b"), "a b", ["b"]),
    (L("a") + ZeroOrMore(L("b")) + L("c"), "a b b c", ["a", "b", "b", "c"]),
    (L("a") + Optional(L("x")) + L("c"), "a c", ["a", "c"]),
    (L("é") + Word(alphas()), "é abc", ["é", "abc"]),
    (L("a") + rest_of_line(), "a  rest\nmore", ["a", "  rest"]),
    (Word(nums()) + L("-") + Word(nums()), "12-345", ["12", "-", "345"]),
])
def test_parse_string(expr, text, expected):
    assert expr.parse_string(text) == expected


@pytest.mark.parametrize("expr, text, message", [
    (Suppress(L("a")) + L("b"), "x b", "Expected match"),
    (L("a") + L("b"), "a c", "Expected match"),
    (L("a") + L("b"), "", "Expected match"),
    (Keyword("if") + L("("), "ifx(", "Expected match"),
    (L("a") + OneOrMore(L("b")), "a c",
     "ParseException at position 2: Expected at least one match"),
    (L("a") + Group(L("b") + L("c")), "a b d", "ParseException at position 4: Expected 'c'"),
    (L("é") + Group(L("b")), "éx", "ParseException at position 2: Expected 'b'"),
])
def test_parse_string_failures(error_text, expr, text, message):
    assert error_text(ValueError, expr.parse_string, text) == message


def test_parse_string_makes_new_strs():
    expr = L("ab") + Word(alphas())
    first, second = expr.parse_string("ab cd"), expr.parse_string("ab cd")
    assert first == second == ["ab", "cd"]
    assert first[1] is not second[1]


# ----------------------------------------------------------------------- matches

@pytest.mark.parametrize("expr, text, expected", [
    (L("a") + L("b"), " a b ", True),
    (L("a") + L("b"), "ab", True),
    (L("a") + L("b"), "a b c", False),
    (L("a") + L("b"), "a", False),
    (L("a") + L("b"), "", False),
    (Group(L("a")) + OneOrMore(L("b")), "a b b\n", True),
    (Optional(L("x")) + Optional(L("y")), "  ", True),
    (L("a") + rest_of_line(), "a xyz", True),
    (L("a") + StringEnd(), "a  ", True),
])
def test_matches(expr, text, expected):
    assert expr.matches(text) is expected


# ---------------------------------------------------- search_string and its count

def test_search_string_rows_are_distinct():
    rows = (L("ab") + L("cd")).search_string("ab cd ab cd")
    assert rows == [["ab", "cd"], ["ab", "cd"]]
    assert rows[0] is not rows[1]
    assert rows[0][0] is not rows[1][0]      # no sharing of strs between rows


@pytest.mark.parametrize("expr, text, rows, count", [
    (L("a") + L("b"), "a b a b", [["a", "b"], ["a", "b"]], 2),
    (L("a") + L("b"), "", [], 0),
    (Optional(L("x")) + Optional(L("y")), "abc", [], 3),          # zero-byte matches
    (Group(L("a") + L("b")) + L("c"), "a b c a b c", [[["a", "b"], "c"]] * 2, 2),
    (CaselessLiteral("ab") + L("c"), "AB c", [["ab", "c"]], 1),   # rows from the parse
    (Suppress(L("a")) + L("b"), "ab ab", [["b"], ["b"]], 2),
    (L("a") + L("a"), "aaaaa", [["a", "a"], ["a", "a"]], 2),
])
def test_search_string_and_count(expr, text, rows, count):
    assert expr.search_string(text) == rows
    assert expr.search_string_count(text) == count


GRAMMARS = [
    lambda: L("a") + L("b"),
    lambda: L("ab") + Word(nums()),
    lambda: Word(alphas()) + L("=") + Word(nums()),
    lambda: Keyword("if") + Char("(x"),
    lambda: CaselessLiteral("ab") + Optional(L("c")) + L("d"),
    lambda: Group(L("a") + Word(nums())) + Suppress(L(";")),
    lambda: L("a") + ZeroOrMore(L("b")),
    lambda: Optional(L("x")) + L("y"),
    lambda: Regex("[0-9]+") + L("."),
    # a first Literal or Keyword lets the scan jump between its occurrences
    lambda: L("aa") + L("b"),
    lambda: L(" a") + L("b"),                 # can never match after the skip
    lambda: L("a") + Optional(L("b")),
    lambda: Keyword("ab") + Word(alphas()),
    lambda: L("a\n") + L("b") + Optional(L("a")),
    lambda: Keyword("a") + L("a"),
]


def random_text(rng, n):
    alphabet = rng.choice(["aabbc xy=;.(AB019\n\té", "aab  \n", "ab_ "])
    return "".join(rng.choice(alphabet) for _ in range(n))


@pytest.mark.parametrize("grammar", range(len(GRAMMARS)))
def test_walks_agree_with_the_generic_path(grammar):
    expr = GRAMMARS[grammar]()
    generic = Exactly(expr, 1)
    rng = random.Random(grammar)
    for _ in range(150):
        text = random_text(rng, rng.choice([0, 1, 3, 8, 30, 200]))
        assert expr.matches(text) == generic.matches(text)
        assert expr.search_string_count(text) == generic.search_string_count(text)
        assert expr.search_string(text) == generic.search_string(text)
    items = [fresh(random_text(rng, rng.choice([1, 3, 6]))) for _ in range(300)]
    items += items[:50] + [items[3]] * 5
    assert expr.parse_batch_count(items) == generic.parse_batch_count(items)


# ------------------------------------------------------------- parse_batch_count

@pytest.mark.parametrize("items, expected", [
    (["a b", "ab", "x"], 2),           # whitespace skipped before the children
    ([" ab"], 1),                       # ... the first one included
    ([], 0),
    (["ab"] * 7, 7),
    (["x"] * 7, 0),
])
def test_parse_batch_count(items, expected):
    assert (L("a") + L("b")).parse_batch_count(items) == expected


def test_parse_batch_count_shortcuts_give_the_plain_count():
    expr = L("k") + Word(nums())
    objs = [fresh(f"k{i}") if i % 4 else fresh(f"x{i}") for i in range(40)]
    plain = sum(1 for o in objs if o.startswith("k"))
    assert expr.parse_batch_count(objs) == plain                       # cache, past 31 entries
    assert expr.parse_batch_count(objs * 3) == 3 * plain               # no period (k >= 40 ok)
    assert expr.parse_batch_count(objs[:5] * 7 + objs[:3]) == (
        7 * sum(1 for o in objs[:5] if o[0] == "k") + sum(1 for o in objs[:3] if o[0] == "k"))
    assert expr.parse_batch_count([o for o in objs for _ in range(2)]) == 2 * plain


# ------------------------------------------------------------------- parse_batch

def test_parse_batch_is_flat_without_whitespace_skip():
    assert (L("a") + L("b")).parse_batch(["a b", "ab", "x"]) == ["a", "b"]


def test_equal_texts_share_one_str():
    expr = L("ab") + L("cd")
    result = expr.parse_batch([fresh("abcd"), fresh("abcd")])
    assert result == ["ab", "cd", "ab", "cd"]
    assert result[0] is result[2] and result[1] is result[3]


@pytest.mark.parametrize("item, expected", [
    ("abcd", [["ab", "cd"]] * 3),
    ("ab cd", [[]] * 3),
])
def test_parse_batch_of_one_object(item, expected):
    expr = L("ab") + L("cd")
    s = fresh(item)
    result = expr.parse_batch([s, s, s])
    assert result == expected
    assert result[0] is result[1] is result[2]
    single = expr.parse_batch([s])
    assert single == expected[:1]


def test_parse_batch_of_one_object_matching_without_tokens():
    expr = Optional(L("x")) + Optional(L("y"))
    s = fresh("ab")
    assert expr.parse_batch([s]) == []
    assert expr.parse_batch([s] * 4) == []
    assert (L("a") + L("b")).parse_batch([fresh("xy")]) == [[]]


def test_parse_batch_spans_of_every_kind_are_flat_tokens():
    expr = Group(L("a")) + Suppress(L("b"))
    assert expr.parse_batch([fresh("ab"), fresh("abz")]) == ["a", "b", "a", "b"]
    expr = L("q") + Group(L("a") + L("b")) + OneOrMore(L("c"))
    assert expr.parse_batch([fresh("qabccx"), fresh("qa b")]) == ["q", "ab", "cc"]


def test_parse_batch_period_drops_failing_inputs():
    expr = L("ab") + L("cd")
    p, q = fresh("abcd"), fresh("abx")
    assert expr.parse_batch([p, q, p, q]) == ["ab", "cd", "ab", "cd"]
    result = expr.parse_batch([p, q, p, q, p, q])
    assert result == ["ab", "cd"] * 3
    assert all(t is result[0] for t in result[::2])
    assert all(t is result[1] for t in result[1::2])
    # a tail that yields tokens, and one that does not
    assert expr.parse_batch([p, q, p, q, p]) == ["ab", "cd"] * 3
    assert expr.parse_batch([q, p, q, p, q]) == ["ab", "cd"] * 2


@pytest.mark.parametrize("items", [
    [], ["x"], ["x", "y"], [""], ["x", "x"],
])
def test_parse_batch_results_are_new_lists(items):
    expr = L("a") + L("b")
    assert expr.parse_batch(items) is not expr.parse_batch(items)


def reference_flat(items):
    """Flat tokens of L("key") + Word(nums) + Optional(L(";")), no whitespace skip."""
    out = []
    for s in items:
        m = re.match(r"(key)([0-9]+)(;?)", s)
        if m:
            out.extend(g for g in m.groups() if g)
    return out


@pytest.mark.parametrize("shape", ["distinct", "period", "repeats", "mixed"])
def test_parse_batch_agrees_with_a_reference(shape):
    expr = L("key") + Word(nums()) + Optional(L(";"))
    rng = random.Random(shape)
    objs = [fresh(rng.choice(["key", "kex", "key ", " key"]) + str(rng.randrange(1000))
                  + rng.choice(["", ";", "x"])) for _ in range(600)]
    if shape == "distinct":
        items = objs
    elif shape == "period":
        items = objs[:37] * 20 + objs[:11]
    elif shape == "repeats":
        items = [o for o in objs[:100] for _ in range(3)]
    else:
        items = [rng.choice(objs[:60]) for _ in range(2000)]
    result = expr.parse_batch(items)
    assert result == reference_flat(items)
    keys = [t for t in result if t == "key"]
    assert all(t is keys[0] for t in keys)          # interned from the first input on


def test_parse_batch_with_more_than_256_distinct_tokens():
    expr = L("key") + Word(nums())
    items = [fresh(f"key{i}") for i in range(100, 1100)] + [fresh("key105"), fresh("key1099")]
    result = expr.parse_batch(items)
    assert result == reference_flat(items)
    assert len({id(t) for t in result if t == "key"}) == 1
    # the first texts of the call are interned: an equal text later is the same object
    assert result[11] == result[-3] == "105"
    assert result[11] is result[-3]


def test_parse_batch_with_more_than_255_tokens_per_input():
    expr = seq(*[L("x") for _ in range(300)])
    p, q, r = fresh("x" * 300), fresh("x" * 300 + "y"), fresh("x" * 299)
    items = [p, q, q, p, r, q]                           # no period: the cache path
    result = expr.parse_batch(items)
    assert result == ["x"] * (300 * 5)
    assert expr.parse_batch_count(items) == 5
    assert expr.parse_batch([p, r, p, r, p]) == ["x"] * 900


def refs_of_a_str_held(k):
    """What sys.getrefcount reports for a new str that k slots of one list hold."""
    model = [fresh("zz")] * k
    return sys.getrefcount(model[0])


def test_parse_batch_reference_counts():
    # counts are taken outside the asserts: pytest's assertion rewriting
    # holds sub-expressions in temporaries
    expr = L("ab") + Word(nums())
    items = [fresh("ab12"), fresh("ab12"), fresh("abx"), fresh("ab34")]
    result = expr.parse_batch(items)                  # the cache path
    refs = sys.getrefcount(result[1]), sys.getrefcount(result[5])
    assert result == ["ab", "12", "ab", "12", "ab", "34"]
    assert refs == (refs_of_a_str_held(2), refs_of_a_str_held(1))
    period = expr.parse_batch(items[:2] * 50)         # the period path, repeated
    refs = sys.getrefcount(period[1])
    assert period == ["ab", "12"] * 100
    assert refs == refs_of_a_str_held(100)
    tail = expr.parse_batch(items[:2] * 50 + items[:1])   # the period path, with a tail
    refs = sys.getrefcount(tail[1])
    assert tail == ["ab", "12"] * 101
    assert refs == refs_of_a_str_held(101)


@pytest.mark.parametrize("method", ["parse_batch", "parse_batch_count"])
@pytest.mark.parametrize("items, exc", [
    ([1], TypeError),
    (["ab", 1], TypeError),
    ([1, "ab", 1, "ab"], TypeError),            # period path: item 0 is tested
    (["ab", "\ud800"], UnicodeEncodeError),
    ([None] * 3, TypeError),
])
def test_batch_items_that_are_not_text(method, items, exc):
    with pytest.raises(exc):
        getattr(L("a") + L("b"), method)(items)


# ------------------------------------------------------------------ docstrings

@pytest.mark.parametrize("method, doc", [
    ("parse_string", "Parse using parse_impl for correct multi-token handling.\n"
                     "Uses try_match_at fast path for Normal elements, parse_impl for "
                     "Complex/Suppress/Group."),
    ("search_string", "Search string \u2014 uses parse_impl for correct multi-token results, "
                      "returns list-of-lists"),
    ("parse_batch_count", "Cyclic detection + hash-based pointer cache count"),
    ("parse_batch", "Cyclic detection + hash-based cache fallback + indexed tokens"),
    ("search_string_count", None),
    ("transform_string", None),
])
def test_docstrings(method, doc):
    assert getattr(type(L("a") + L("b")), method).__doc__ == doc


def test_matches_docstring_is_one_line():
    doc = type(L("a") + L("b")).matches.__doc__
    assert doc and "\n" not in doc
