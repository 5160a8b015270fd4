"""The generic drivers behind parse_string, search_string, transform_string,
parse_batch and parse_batch_count: results, the list shortcuts, sharing of
rows and strings, and errors of list items.

Only cells answered by the generic bodies are used here.
"""

import gc
import sys

import pytest

import tessaline as ts

L = ts.Literal


def fresh(text):
    """An equal str that is a new object (one-character strings are shared
    by the interpreter, so texts here are longer)."""
    assert len(text) >= 2
    copy = "".join(list(text))
    assert copy is not text
    return copy


def slot_pattern(rows):
    """For each slot, the index of the first slot holding the same object."""
    first = {}
    return [first.setdefault(id(row), i) for i, row in enumerate(rows)]


def assert_one_reference_per_slot(rows):
    """Each row object is referred to by its slots in ``rows`` and nothing else."""
    slots = {}
    for row in rows:
        slots[id(row)] = slots.get(id(row), 0) + 1
    seen = set()
    for row in rows:
        if id(row) not in seen:
            seen.add(id(row))
            # the slots, the loop name and the argument of getrefcount
            refs = sys.getrefcount(row)
            assert refs == slots[id(row)] + 2


# Elements whose parse_batch is answered by the generic body, with a text
# each matches at its start, and one it does not match there.
BATCH_ELEMENTS = {
    "Char": (lambda: ts.Char("a"), "ab", "ba"),
    "CaselessLiteral": (lambda: ts.CaselessLiteral("ab"), "AB", "ba"),
    "CaselessKeyword": (lambda: ts.CaselessKeyword("ab"), "ab", "abc"),
    "QuotedString": (lambda: ts.QuotedString(), '"a"', "ab"),
    "Optional": (lambda: ts.Optional(L("a")), "ab", "ba"),
    "ZeroOrMore": (lambda: ts.ZeroOrMore(L("a")), "aa", "ba"),
    "OneOrMore": (lambda: ts.OneOrMore(L("a")), "aa", "ba"),
    "Exactly": (lambda: ts.Exactly(L("a"), 1), "ab", "ba"),
    "Group": (lambda: ts.Group(L("a") + L("b")), "ab", "ba"),
    "Combine": (lambda: ts.Combine(L("a") + L("b")), "ab", "ba"),
    "SkipTo": (lambda: ts.SkipTo(L("b")), "ab", "aa"),
    "Forward": (lambda: _forward(L("a")), "ab", "ba"),
    "MatchFirst": (lambda: L("a") | L("b"), "bc", "cd"),
    "LineEnd": (lambda: ts.LineEnd(), "\n\n", "ab"),
    "rest_of_line": (lambda: ts.rest_of_line(), "ab", "\nb"),
}

# Elements whose parse_batch_count is answered by the generic body.
COUNT_ELEMENTS = {
    "CaselessLiteral": (lambda: ts.CaselessLiteral("ab"), "AB", "ba"),
    "CaselessKeyword": (lambda: ts.CaselessKeyword("ab"), "ab", "abc"),
    "QuotedString": (lambda: ts.QuotedString(), '"a"', "ab"),
    "ZeroOrMore": (lambda: ts.ZeroOrMore(L("a") + L("b")), "ab", "ba"),
    "OneOrMore": (lambda: ts.OneOrMore(L("a")), "aa", "ba"),
    "Exactly": (lambda: ts.Exactly(L("a"), 1), "ab", "ba"),
    "Group": (lambda: ts.Group(L("a") + L("b")), "ab", "ba"),
    "Suppress": (lambda: ts.Suppress(L("a")), "ab", "ba"),
    "Combine": (lambda: ts.Combine(L("a") + L("b")), "ab", "a b"),
    "SkipTo": (lambda: ts.SkipTo(L("b")), "ab", "aa"),
    "Forward": (lambda: _forward(L("a")), "ab", "ba"),
    "MatchFirst": (lambda: L("a") | L("b"), "bc", "cd"),
    "rest_of_line": (lambda: ts.rest_of_line(), "ab", "\nb"),
}


def _forward(target):
    fwd = ts.Forward()
    fwd <<= target
    return fwd


# ---------------------------------------------------------------- parse_string

@pytest.mark.parametrize("element, text, expected", [
    (ts.ZeroOrMore(L("a")), "", []),
    (ts.Empty(), "", []),
    (ts.Char("a"), "a b", ["a"]),
    (ts.Group(L("a")), "a b", [["a"]]),
    (ts.SkipTo(L("b")), "abc", ["a"]),
])
def test_parse_string_ignores_what_follows_the_match(element, text, expected):
    assert element.parse_string(text) == expected


@pytest.mark.parametrize("element, text, position, message", [
    (ts.Char("b"), " x", 1, "Expected one of 'b'"),
    (ts.Group(L("é") + ts.Char("b")), "éx", 2, "Expected one of 'b'"),
    (ts.Group(L("€") + L("€") + ts.Char("b")), "€ €  x", 9, "Expected one of 'b'"),
    (ts.Group(L("a") + L("b")), "a\t\r\n c", 5, "Expected 'b'"),
    (ts.OneOrMore(L("a")), "  b", 2, "Expected at least one match"),
    (ts.CaselessLiteral("x"), "\n\ny", 2, "Expected 'x' (caseless)"),
])
def test_parse_string_failure_reports_the_byte_offset(error_text, element, text, position, message):
    assert error_text(ValueError, element.parse_string, text) == (
        f"ParseException at position {position}: {message}")


def test_parse_string_returns_new_lists():
    element = ts.Group(ts.Char("a") + ts.Char("b"))
    first, second = element.parse_string("ab"), element.parse_string("ab")
    assert first == second == [["a", "b"]]
    assert first is not second and first[0] is not second[0]
    assert type(first) is list and type(first[0]) is list and type(first[0][0]) is str


# ---------------------------------------------------------------- search_string

@pytest.mark.parametrize("element, text, expected", [
    (ts.Char("a"), "a a", [["a"], ["a"]]),
    (ts.Char("ab"), "abab", [["a"], ["b"], ["a"], ["b"]]),
    (ts.Group(L("a") + L("b")), "ab ab", [[["a", "b"]], [["a", "b"]]]),
    (ts.Suppress(L("a")), "aa", [[], []]),
    (ts.SkipTo(L("x")), "abx", [["ab"]]),
    (ts.Char("a"), "", []),
    (ts.NoMatch(), "", []),
    (ts.LineStart(), "a\nb\n", []),
    (ts.Empty(), "abc", []),
    (ts.Optional(L("z")), "abc", []),
    (ts.CaselessLiteral("ab"), "ab AB aB", [["ab"], ["AB"], ["aB"]]),
    # Normal rows are the matched text, other rows come from a parse at the
    # start of the match
    (ts.QuotedString(), '"ab" "c"', [['"ab"'], ['"c"']]),
    (ts.ZeroOrMore(L("a")), "b a", [["a"]]),
    (ts.ZeroOrMore(L("a")), "a a b a", [["a", "a"], ["a"]]),
    (ts.Char("b"), "a\x00b", [["b"]]),
])
def test_search_string(element, text, expected):
    assert element.search_string(text) == expected


def test_search_rows_are_distinct_lists_sharing_equal_strings():
    rows = ts.CaselessLiteral("ab").search_string("ab x AB ab")
    assert rows == [["ab"], ["AB"], ["ab"]]
    assert len({id(row) for row in rows}) == 3
    shared = rows[0][0]
    # two slots, the name above and the argument: the call kept no reference
    refs = sys.getrefcount(shared)
    assert refs == 4
    assert rows[2][0] is shared
    assert rows[1][0] is not shared


def test_search_rows_of_other_normal_elements_share_strings():
    for element, text in [
        (ts.QuotedString(), '"xy" "xy"'),
        (ts.SkipTo(L(";")), "xy;xy;"),
        (ts.Combine(L("x") + L("y")), "xy xy"),
        (ts.rest_of_line(), "xy\nxy"),
    ]:
        rows = element.search_string(text)
        assert len(rows) == 2 and rows[0] == rows[1], element
        assert rows[0] is not rows[1]
        assert rows[0][0] is rows[1][0]


def test_search_string_returns_new_lists():
    element = ts.Char("a")
    first, second = element.search_string("aa"), element.search_string("aa")
    assert first == second
    assert first is not second and first[0] is not second[0]
    assert element.search_string("") is not element.search_string("")


# ---------------------------------------------------------------- transform_string

@pytest.mark.parametrize("element, text, replacement, expected", [
    (ts.Char("a"), "banana", "o", "bonono"),
    (ts.Char("a"), "banana", "", "bnn"),
    (ts.Char("a"), "", "o", ""),
    (ts.Char("a"), "xyz", "o", "xyz"),
    (ts.Char("a"), "aaa", "<>", "<><><>"),
    (ts.Char("a"), "éaé", "ü", "éüé"),
    (ts.Char("a"), "a\x00a", "\x00", "\x00\x00\x00"),
    (ts.Empty(), "abc", "X", "abc"),
    (ts.LineStart(), "a\nb", "X", "a\nb"),
    (ts.Char("a"), "bab", r"\1$0\g<0>{}", r"b\1$0\g<0>{}b"),
    (ts.Keyword("ab"), "ab abc ab", "Z", "Z abc Z"),
    (ts.SkipTo(L("x")), "abx", "-", "-x"),
])
def test_transform_string(element, text, replacement, expected):
    assert element.transform_string(text, replacement) == expected


def test_transform_string_with_a_long_replacement():
    text = "ab" * 5000
    replacement = "é" * 100
    assert ts.Char("a").transform_string(text, replacement) == (replacement + "b") * 5000


def test_transform_string_returns_a_new_exact_str():
    class Text(str):
        pass

    result = ts.Empty().transform_string(Text("abc"), "X")
    assert type(result) is str and result == "abc"
    text = fresh("abc")
    assert ts.Char("z").transform_string(text, "X") == text


# ---------------------------------------------------------------- parse_batch

@pytest.mark.parametrize("name", sorted(BATCH_ELEMENTS))
def test_parse_batch_of_nothing(name):
    element = BATCH_ELEMENTS[name][0]()
    first, second = element.parse_batch([]), element.parse_batch([])
    assert first == [] and first is not second


@pytest.mark.parametrize("name", sorted(COUNT_ELEMENTS))
def test_parse_batch_count_of_nothing(name):
    assert COUNT_ELEMENTS[name][0]().parse_batch_count([]) == 0


def _lists(a, b, c):
    """Input lists by name, built from three distinct str objects."""
    many = [fresh(a) + str(i) for i in range(260)]
    return {
        "single": [a],
        "uniform": [a] * 1000,
        "pair": [a, b],
        "period2": [a, b, a, b, a],
        "broken_period": [a, b, a, b, c, a, b],
        "runs": [a, a, b, b],
        "aba": [a, b, a],
        "abac": [a, b, a, c],
        "period3_remainder": [a, b, c] * 5 + [a, b],
        "period3_exact": [a, b, c] * 4,
        "period_with_repeat": [a, b, b, a, b, b],
        "no_period_repeat": [a, b, b, c],
        "period127": many[:127] * 2,
        "no_period128": many[:128] * 2,
        "late_repeat": many[:200] + [many[0]],
        "period127_long": many[:127] * 3 + many[:5],
    }


EXPECTED_PATTERNS = {
    "single": [0],
    "uniform": [0] * 1000,
    "pair": [0, 1],
    "period2": [0, 1, 0, 1, 0],
    "broken_period": list(range(7)),
    "runs": [0, 0, 2, 2],
    "aba": [0, 1, 2],
    "abac": [0, 1, 2, 3],
    "period3_remainder": [i % 3 for i in range(17)],
    "period3_exact": [i % 3 for i in range(12)],
    # on the period path every item of the run is parsed, a repeat included
    "period_with_repeat": [0, 1, 2, 0, 1, 2],
    "no_period_repeat": [0, 1, 1, 3],
    "period127": [i % 127 for i in range(254)],
    "no_period128": list(range(256)),
    "late_repeat": list(range(201)),
    "period127_long": [i % 127 for i in range(127 * 3 + 5)],
}


@pytest.mark.parametrize("shape", sorted(EXPECTED_PATTERNS))
@pytest.mark.parametrize("name", sorted(BATCH_ELEMENTS))
def test_parse_batch_rows_and_their_sharing(name, shape):
    build, good, bad = BATCH_ELEMENTS[name]
    element = build()
    a, b, c = fresh(good), fresh(bad), fresh(good)
    items = _lists(a, b, c)[shape]
    rows = element.parse_batch(items)
    assert type(rows) is list and len(rows) == len(items)
    assert slot_pattern(rows) == EXPECTED_PATTERNS[shape]
    assert_one_reference_per_slot(rows)
    # every row equals the row of a one-item call for the same text
    singles = {}
    for item, row in zip(items, rows):
        if id(item) not in singles:
            singles[id(item)] = element.parse_batch([fresh(item)])[0]
        assert row == singles[id(item)]
        assert type(row) is list


@pytest.mark.parametrize("name", sorted(BATCH_ELEMENTS))
def test_parse_batch_row_values(name):
    build, good, bad = BATCH_ELEMENTS[name]
    element = build()
    rows = element.parse_batch([good, bad])
    assert rows[0] != []
    assert rows[1] == ([""] if name == "rest_of_line" else [])


def test_parse_batch_failed_items_get_their_own_empty_rows():
    element = ts.Char("a")
    rows = element.parse_batch([fresh("xx"), fresh("yy")])
    assert rows == [[], []] and rows[0] is not rows[1]
    again = element.parse_batch([fresh("xx")])
    assert again == [[]] and again[0] is not rows[0]


def test_parse_batch_equal_strings_that_are_different_objects():
    a1, a2 = fresh("ab"), fresh("ab")
    assert a1 is not a2
    rows = ts.CaselessLiteral("ab").parse_batch([a1, a2])
    assert rows == [["ab"], ["ab"]]
    assert rows[0] is not rows[1]


def test_parse_batch_rows_are_not_reused_across_calls():
    element = ts.CaselessLiteral("ab")
    items = [fresh("ab")] * 3
    first = element.parse_batch(items)
    first[0].append("junk")
    assert first[1] == ["ab", "junk"]  # one row fills all three slots
    assert element.parse_batch(items) == [["ab"]] * 3


def test_parse_batch_does_not_skip_leading_whitespace_at_the_top():
    assert ts.Char("a").parse_batch([" a"]) == [[]]
    assert ts.CaselessLiteral("a").parse_batch([" a"]) == [[]]
    # containers inside the element still skip between their children
    assert ts.Group(ts.Char("a") + ts.Char("b")).parse_batch(["a b"]) == [[["a", "b"]]]


def test_parse_batch_accepts_a_list_subclass():
    class Items(list):
        pass

    assert ts.Char("a").parse_batch(Items(["a", "b"])) == [["a"], []]
    assert ts.Combine(L("a")).parse_batch_count(Items(["a", "b"])) == 1


# ---------------------------------------------------------------- parse_batch_count

@pytest.mark.parametrize("shape", sorted(EXPECTED_PATTERNS))
@pytest.mark.parametrize("name", sorted(COUNT_ELEMENTS))
def test_parse_batch_count_equals_matching_items(name, shape):
    build, good, bad = COUNT_ELEMENTS[name]
    element = build()
    a, b, c = fresh(good), fresh(bad), fresh(good)
    items = _lists(a, b, c)[shape]
    matching = {}
    for item in items:
        if id(item) not in matching:
            matching[id(item)] = element.parse_batch_count([fresh(item)])
    expected = sum(matching[id(item)] for item in items)
    count = element.parse_batch_count(items)
    assert type(count) is int
    assert count == expected


def _distinct(n, match_every):
    return [("a" if i % match_every else "b") + str(i) for i in range(n)]


@pytest.mark.parametrize("items_of", [
    # each object twice in a row: no period, more objects than the cache holds
    lambda objs: [o for o in objs for _ in (0, 1)],
    # the whole run repeated: period 40
    lambda objs: objs + objs,
    # repeats far apart: no period, the cache fills up
    lambda objs: objs + objs[::-1] + objs,
    lambda objs: objs * 4 + objs[:7],
])
@pytest.mark.parametrize("element", [
    ts.CaselessLiteral("A"),
    ts.Group(ts.CaselessLiteral("a")),
    ts.Suppress(L("a")),
    L("a") | (ts.SkipTo(ts.StringEnd()) + L("x")),
])
def test_parse_batch_count_over_many_distinct_objects(element, items_of):
    objs = _distinct(40, 3)
    items = items_of(objs)
    expected = sum(1 for item in items if item.startswith("a"))
    assert element.parse_batch_count(items) == expected


def test_parse_batch_count_counts_zero_width_matches():
    assert ts.ZeroOrMore(L("x")).parse_batch_count(["a", "b"]) == 2
    assert ts.rest_of_line().parse_batch_count(["", "\n"]) == 2
    assert ts.CaselessLiteral("").parse_batch_count(["", "x"]) == 2


def test_parse_batch_count_of_a_huge_uniform_list():
    items = ["ab"] * 1_000_000
    assert ts.CaselessLiteral("AB").parse_batch_count(items) == 1_000_000
    rows = ts.CaselessLiteral("AB").parse_batch(items)
    assert len(rows) == 1_000_000 and rows[0] is rows[-1] and rows[0] == ["AB"]


# ---------------------------------------------------------------- items that are not text

@pytest.mark.parametrize("items", [
    [1],
    [1, 1, 1],
    ["a", 1],
    ["a", "a", 1],
    ["a", "b", "a", "b", 1],
    [b"a", "a"],
    ["a", None, "a", None],
])
@pytest.mark.parametrize("method", ["parse_batch", "parse_batch_count"])
def test_items_that_are_not_str_raise_type_error(method, items):
    element = ts.CaselessLiteral("a")
    items = [fresh(i * 2) if isinstance(i, str) else i for i in items]
    with pytest.raises(TypeError):
        getattr(element, method)(items)


@pytest.mark.parametrize("items", [
    ["\ud800"],
    ["a", "b\udc00"],
    ["a", "\ud800", "a", "\ud800"],
])
@pytest.mark.parametrize("method", ["parse_batch", "parse_batch_count"])
def test_items_without_utf8_form_raise_unicode_encode_error(method, items):
    items = [fresh(i * 2) for i in items]
    with pytest.raises(UnicodeEncodeError):
        getattr(ts.Group(L("a")), method)(items)


# ---------------------------------------------------------------- references

def _refcounts(objs):
    gc.collect()
    return [sys.getrefcount(o) for o in objs]


@pytest.mark.parametrize("call", [
    lambda e, t, items: e.parse_string(t),
    lambda e, t, items: e.search_string(t),
    lambda e, t, items: e.transform_string(t, t),
    lambda e, t, items: e.parse_batch(items),
    lambda e, t, items: e.parse_batch_count(items),
])
@pytest.mark.parametrize("build", [
    lambda: ts.Group(ts.Char("a") + ts.Char("b")),
    lambda: ts.CaselessLiteral("ab"),
    lambda: ts.QuotedString(),
])
def test_calls_keep_no_references_to_their_arguments(build, call):
    element = build()
    text = fresh('ab "ab" ab')
    others = [fresh("ab"), fresh("xy")]
    items = [text, others[0], others[1], text, others[0], others[1], others[1]]
    watched = [element, text] + others + [items]
    before = _refcounts(watched)
    for _ in range(20):
        try:
            call(element, text, items)
        except ValueError:
            pass
    after = _refcounts(watched)
    assert after == before


def test_failing_item_calls_keep_no_references():
    element = ts.CaselessLiteral("a")
    good = fresh("ab")
    items = [good, good, good, 1]
    watched = [good, items, element]
    before = _refcounts(watched)
    for _ in range(20):
        with pytest.raises(TypeError):
            element.parse_batch(items)
        with pytest.raises(TypeError):
            element.parse_batch_count(items)
    after = _refcounts(watched)
    assert after == before
