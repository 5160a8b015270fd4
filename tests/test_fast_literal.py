"""Specialised bodies of Literal, Keyword, CaselessLiteral and CaselessKeyword.

Exact results, the shared objects they promise (the one cached str in every
result, one search row, one match row and one failure row per call), their
failure messages, and the fast scans checked against byte-level reference
scans, against str.count / str.replace and against the generic path
(a Group around the same element runs the element's own test through the
generic drivers) on generated texts.
"""

import random
import sys

import pytest

from tessaline import CaselessKeyword, CaselessLiteral, Group, Keyword, Literal

IDENT = frozenset(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz")


class Text(str):
    pass


def fold(b):
    return b + 0x20 if 0x41 <= b <= 0x5A else b


def ref_count(text, needle, *, caseless=False, keyword=False):
    """The counting scan over UTF-8 bytes, one offset at a time."""
    t, nd = text.encode(), needle.encode()
    if caseless:
        nd = bytes(fold(b) for b in nd)
    n, m, p, count = len(t), len(nd), 0, 0
    while p < n:
        ok = p + m <= n
        if ok:
            chunk = t[p:p + m]
            if caseless:
                chunk = bytes(fold(b) for b in chunk)
            ok = chunk == nd
        if ok and keyword and p + m < n and t[p + m] in IDENT:
            ok = False
        if ok:
            count += 1
            p = max(p + 1, p + m)
        else:
            p += 1
    return count


def random_text(rng, alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def fresh(s):
    """An equal str that is a different object (for texts of 2+ characters)."""
    return (s + "!")[:-1]


# ------------------------------------------------------------------ parse_string

@pytest.mark.parametrize("cls, text, expected", [
    (Literal, "  ab cd", "ab"),
    (Literal, "ab", "ab"),
    (Literal, "\t\r\nabab", "ab"),
    (Keyword, "if(x)", "if"),
    (Keyword, " if", "if"),
    (Keyword, "ifé", "if"),
])
def test_parse_string_returns_the_cached_str(cls, text, expected):
    element = cls(expected)
    first = element.parse_string(text)
    second = element.parse_string(text)
    assert first == [expected]
    assert first is not second                    # a new list per call
    assert first[0] is second[0]                  # the object's one str


def test_parse_string_of_an_empty_literal():
    lit = Literal("")
    assert lit.parse_string("abc") == [""]
    assert lit.parse_string("") == [""]
    assert lit.parse_string("x")[0] is lit.parse_string("y")[0]


@pytest.mark.parametrize("element, text, message", [
    (Literal("ab"), " a", "Expected 'ab'"),
    (Literal("ab"), "", "Expected 'ab'"),
    (Literal("ab"), "xab", "Expected 'ab'"),
    (Literal("é€"), "é", "Expected 'é€'"),
    (Literal("a\x00b"), "a", "Expected 'a\x00b'"),   # the whole text, NUL included
    (Keyword("if"), "ifx", "Expected keyword"),
    (Keyword("if"), "if_", "Expected keyword"),
    (Keyword("if"), "", "Expected keyword"),
    (Keyword("while"), "whilst", "Expected keyword"),
])
def test_parse_string_failure_messages_carry_no_position(error_text, element, text, message):
    assert error_text(ValueError, element.parse_string, text) == message


# ----------------------------------------------------------------------- matches

@pytest.mark.parametrize("element, text, expected", [
    (Literal("ab"), " ab \n", True),
    (Literal("ab"), "ab", True),
    (Literal("ab"), "ab c", False),
    (Literal("ab"), "", False),
    (Literal("ab"), "abab", False),
    (Literal("ab"), "\x0bab", False),     # vertical tab is not whitespace
    (Literal(""), "", True),
    (Literal(""), " \t\r\n", True),
    (Literal(""), "a", False),
    (Keyword("if"), "if(", False),
    (Keyword("if"), "  if  ", True),
    (Keyword("if"), "ifx", False),
    (Keyword("if"), "if x", False),
    (Keyword(""), "", True),
    (Keyword(""), "a", False),
])
def test_matches(element, text, expected):
    assert element.matches(text) is expected


# --------------------------------------------------------- search_string_count

@pytest.mark.parametrize("element, text, expected", [
    (Literal("aa"), "aaaaa", 2),
    (Literal("cd"), "ab ab cd cd cd cd", 4),
    (Literal("é"), "éé", 2),
    (Literal("ab"), "", 0),
    (Literal(""), "", 0),
    (Literal(""), "abc", 3),
    (Literal(""), "é", 2),               # one per byte
    (Literal("a"), "a" * 100, 100),
    (Literal("aab"), "aaab" * 20, 20),
    (Keyword("if"), "elif x", 1),
    (Keyword("if"), "if ifx if", 2),
    (Keyword("ab"), "ab ab abc", 2),
    (Keyword("ab"), "abab", 1),
    (Keyword("aa"), "aaa b", 1),          # a rejected match moves on by one byte
    (Keyword(""), "a b", 1),
    (Keyword(""), "", 0),
    (Keyword("if"), "", 0),
    (Keyword("if"), "ifé", 1),
    (CaselessLiteral("AB"), "ab Ab aB abab", 5),
    (CaselessLiteral(""), "abc", 3),
    (CaselessLiteral("É"), "é", 0),
    (CaselessLiteral("@["), "`{ @[", 1),   # only letters fold
    (CaselessKeyword("if"), "IF ifx If", 2),
    (CaselessKeyword(""), "a b", 1),
    (CaselessKeyword("AA"), "aAa b", 1),
])
def test_search_string_count(element, text, expected):
    assert element.search_string_count(text) == expected


ALPHABETS = ["ab", "abc \n", "aA_ 1", "xyzXYZ ,", "aé€𝄞 "]


@pytest.mark.parametrize("seed", range(6))
def test_counts_agree_with_reference_scans(seed):
    rng = random.Random(seed)
    for _ in range(150):
        alphabet = rng.choice(ALPHABETS)
        needle = random_text(rng, alphabet, rng.choice([1, 2, 3, 5, 17, 40]))
        n = rng.choice([0, 5, 31, 32, 33, 64, 200, 1000, 5000])
        text = random_text(rng, alphabet, n)
        if n > len(needle) and rng.random() < 0.5:
            q = rng.randrange(n - len(needle))
            text = text[:q] + needle + text[q:]
        assert Literal(needle).search_string_count(text) == text.count(needle)
        assert Keyword(needle).search_string_count(text) == ref_count(text, needle, keyword=True)
        assert CaselessLiteral(needle).search_string_count(text) == ref_count(
            text, needle, caseless=True)
        assert CaselessKeyword(needle).search_string_count(text) == ref_count(
            text, needle, caseless=True, keyword=True)


@pytest.mark.parametrize("cls", [Literal, Keyword, CaselessLiteral, CaselessKeyword])
@pytest.mark.parametrize("seed", range(3))
def test_counts_agree_with_the_generic_scan(cls, seed):
    """Group(e) counts with the element's own test through the generic scan."""
    rng = random.Random(100 + seed)
    for _ in range(60):
        alphabet = rng.choice(ALPHABETS)
        needle = random_text(rng, alphabet, rng.choice([0, 1, 2, 4, 9]))
        text = random_text(rng, alphabet, rng.choice([0, 1, 40, 300]))
        element = cls(needle)
        assert element.search_string_count(text) == Group(element).search_string_count(text)


@pytest.mark.parametrize("needle, text", [
    # long runs of the needle's first bytes, few or no matches
    ("x" * 15 + "y", ("x" * 1000 + "\n") * 200),
    ("a" * 200 + "b" + "a", "a" * 100_000 + "a" * 200 + "ba" + "a" * 5000),
    ("ab" * 60 + "c", "ab" * 50_000 + "ab" * 60 + "c"),
    ("aXa", "a" * 50_000),
    ("a" * 30, "a" * 100_001),
])
def test_counts_on_adversarial_texts(needle, text):
    assert Literal(needle).search_string_count(text) == text.count(needle)
    assert Literal(needle).transform_string(text, "-") == text.replace(needle, "-")
    expected = ref_count(text, needle, caseless=True)
    assert CaselessLiteral(needle.upper()).search_string_count(text) == expected


# ------------------------------------------------------------------ search_string

@pytest.mark.parametrize("element, text, count", [
    (Literal("a"), "xax a", 2),
    (Literal("ab"), "abababab", 4),
    (Literal(""), "abc", 3),
    (Keyword("if"), "if ifx if", 2),
    (Keyword(""), "a b c", 2),
])
def test_search_string_rows_are_one_list_holding_the_cached_str(element, text, count):
    result = element.search_string(text)
    assert len(result) == count
    assert all(row is result[0] for row in result)
    token = result[0][0]
    assert result[0] == [token]
    # the same str object in every call's result, the same row only within one
    again = element.search_string(text)
    assert again[0][0] is token
    assert again[0] is not result[0]


def test_search_string_row_is_shared_mutably():
    result = Literal("a").search_string("a a a")
    result[0].append("z")
    assert result == [["a", "z"]] * 3


@pytest.mark.parametrize("element", [Literal("z"), Keyword("z"), Literal("ab")])
def test_search_string_without_matches_is_a_new_empty_list(element):
    first, second = element.search_string("cba yy"), element.search_string("cba yy")
    assert first == [] and first is not second


def test_search_string_matches_count_on_generated_texts():
    rng = random.Random(5)
    for _ in range(100):
        alphabet = rng.choice(ALPHABETS)
        needle = random_text(rng, alphabet, rng.choice([1, 2, 3]))
        text = random_text(rng, alphabet, rng.choice([0, 10, 100, 700]))
        for element in (Literal(needle), Keyword(needle)):
            rows = element.search_string(text)
            assert len(rows) == element.search_string_count(text)
            assert all(row == [needle] for row in rows)


def refs_of_a_list_held(k):
    """What sys.getrefcount reports for a list that k slots of one list hold."""
    model = [[]] * k
    return sys.getrefcount(model[0])


def test_reference_counts_of_results():
    # counts are taken outside the asserts: pytest's assertion rewriting
    # holds sub-expressions in temporaries
    lit = Literal("abc")
    cached = lit.parse_string("abc")[0]
    base = sys.getrefcount(cached)
    rows = lit.search_string("abc " * 1000)
    row_refs, cached_refs = sys.getrefcount(rows[0]), sys.getrefcount(cached)
    assert row_refs == refs_of_a_list_held(1000)
    assert cached_refs == base + 1          # one row holds it
    batch = lit.parse_batch(["abc", "x", "abcd", "x ", "abc"])
    match_refs, fail_refs = sys.getrefcount(batch[0]), sys.getrefcount(batch[1])
    assert match_refs == refs_of_a_list_held(3)
    assert fail_refs == refs_of_a_list_held(2)
    del rows, batch
    cached_refs = sys.getrefcount(cached)
    assert cached_refs == base


# -------------------------------------------------------------- transform_string

@pytest.mark.parametrize("needle, text, replacement, expected", [
    ("ab", "xabyab", "-", "x-y-"),
    ("aa", "aaa", "b", "ba"),
    ("a", "aa", "aa", "aaaa"),
    ("a", "banana", "", "bnn"),
    ("ab", "", "-", ""),
    ("", "abc", "-", "abc"),
    ("é", "aéb", "x", "axb"),
    ("a", "aé", "€", "€é"),
    ("a", "abc", "𝄞", "𝄞bc"),
    ("\\1", "x\\1y", "$0", "x$0y"),      # the replacement is inserted verbatim
    ("z", "abc", "-", "abc"),
])
def test_transform_string(needle, text, replacement, expected):
    assert Literal(needle).transform_string(text, replacement) == expected


@pytest.mark.parametrize("needle, text", [("z", "abcdef"), ("", "abcdef"), ("z", "é€𝄞x")])
def test_transform_string_returns_a_new_str(needle, text):
    result = Literal(needle).transform_string(text, "-")
    assert result == text and result is not text
    assert type(result) is str


def test_transform_string_of_str_subclasses_gives_a_str():
    result = Literal("b").transform_string(Text("abc"), Text("-"))
    assert result == "a-c" and type(result) is str
    result = Literal("z").transform_string(Text("abé"), "-")
    assert result == "abé" and type(result) is str


def test_transform_string_result_is_in_canonical_form():
    # every non-ASCII character replaced: the result compares equal to (and
    # hashes like) an ASCII literal
    result = Literal("é").transform_string("aéb", "x")
    assert result == "axb" and hash(result) == hash("axb")
    assert result.isascii()


@pytest.mark.parametrize("seed", range(4))
def test_transform_string_agrees_with_str_replace(seed):
    rng = random.Random(200 + seed)
    for _ in range(120):
        alphabet = rng.choice(ALPHABETS)
        needle = random_text(rng, alphabet, rng.choice([1, 2, 3, 7, 33]))
        text = random_text(rng, alphabet, rng.choice([0, 3, 50, 400, 3000]))
        replacement = rng.choice(["", "-", "<>", "é", "€€€", needle, needle * 2])
        expected = text.replace(needle, replacement)
        assert Literal(needle).transform_string(text, replacement) == expected
        assert Group(Literal(needle)).transform_string(text, replacement) == expected


def test_transform_string_with_many_matches():
    text = "ab" * 300_000
    assert Literal("ab").transform_string(text, "xyz") == "xyz" * 300_000
    assert Literal("b").transform_string(text, "") == "a" * 300_000


def test_transform_string_frame_matches_the_generic_frame(error_text):
    """Literal.transform_string runs in a frame of its own; its argument
    errors are those of every other class."""
    def faults(element):
        bound = element.transform_string
        calls = [
            lambda: bound(),
            lambda: bound("a"),
            lambda: bound("a", "b", "c"),
            lambda: bound("a", "b", s="x"),
            lambda: bound("a", bogus=1),
            lambda: bound(1, 2),
            lambda: bound("a", None),
            lambda: bound(s=b"x", replacement="y"),
        ]
        return [error_text(TypeError, call) for call in calls]

    ours = faults(Literal("a"))
    theirs = [m.replace("Keyword.", "Literal.") for m in faults(Keyword("a"))]
    assert ours == theirs
    assert ours[0] == ("Literal.transform_string() missing 2 required positional "
                       "arguments: 's' and 'replacement'")
    with pytest.raises(UnicodeEncodeError):
        Literal("a").transform_string("\ud800", "x")
    with pytest.raises(UnicodeEncodeError):
        Literal("a").transform_string("a", "\ud800")
    assert Literal("a").transform_string(replacement="-", s="cab") == "c-b"


# ------------------------------------------------------------ parse_batch (rows)

def test_literal_parse_batch_shares_rows_by_verdict():
    result = Literal("a").parse_batch(["a", "b", "a", " a"])
    assert result == [["a"], [], ["a"], []]
    assert result[0] is result[2]
    assert result[1] is result[3]
    assert result[0] is not result[1]


def test_keyword_parse_batch_shares_rows_by_verdict():
    items = ["if", "if x", "ifx", "if(", "elif"]
    result = Keyword("if").parse_batch(items)
    assert result == [["if"], ["if"], [], ["if"], []]
    assert result[0] is result[1] is result[3]
    assert result[2] is result[4]
    assert Keyword("if").parse_batch_count(items) == 3


@pytest.mark.parametrize("element, item, row", [
    (Literal("a"), "abc", ["a"]),
    (Literal("a"), " a", []),
    (Keyword("if"), "if", ["if"]),
    (Keyword("if"), "ifx", []),
])
@pytest.mark.parametrize("n", [1, 2, 5, 1000])
def test_parse_batch_of_one_object(element, item, row, n):
    result = element.parse_batch([item] * n)
    assert result == [row] * n
    assert all(r is result[0] for r in result)
    assert element.parse_batch_count([item] * n) == (n if row else 0)


@pytest.mark.parametrize("element", [Literal("a"), Keyword("a"), Literal("")])
def test_parse_batch_of_an_empty_list(element):
    first, second = element.parse_batch([]), element.parse_batch([])
    assert first == [] and first is not second
    assert element.parse_batch_count([]) == 0


def test_parse_batch_token_is_the_cached_str():
    lit = Literal("abc")
    cached = lit.parse_string("abc")[0]
    for items in (["abc"], ["abc", "abcd"], ["abc"] * 3):
        assert lit.parse_batch(items)[0][0] is cached


def test_empty_literal_matches_every_item():
    assert Literal("").parse_batch(["", "x", " "]) == [[""], [""], [""]]
    assert Literal("").parse_batch_count(["", "x", " "]) == 3


@pytest.mark.parametrize("seed", range(3))
def test_batches_agree_with_the_generic_path(seed):
    """Same verdicts as the generic drivers, rows shared by verdict."""
    rng = random.Random(300 + seed)
    pool = ["ab", "abc", "a", "", " ab", "abx", "ab_", "ab(", "AB", "b"]
    for _ in range(40):
        objects = [fresh(rng.choice(pool)) for _ in range(rng.randrange(1, 6))]
        items = [rng.choice(objects) for _ in range(rng.randrange(0, 80))]
        for element in (Literal("ab"), Keyword("ab")):
            result = element.parse_batch(items)
            generic = Group(element).parse_batch(items)
            assert [bool(r) for r in result] == [bool(r) for r in generic]
            assert all(r in ([], ["ab"]) for r in result)
            match_rows = {id(r) for r in result if r}
            fail_rows = {id(r) for r in result if not r}
            assert len(match_rows) <= 1 and len(fail_rows) <= 1
            assert element.parse_batch_count(items) == Group(element).parse_batch_count(items)


def test_parse_batch_count_with_many_distinct_objects():
    # more distinct objects than the identity cache holds, each twice in a row
    objs = [fresh("if x") if i % 3 else fresh("ifx") for i in range(40)]
    items = [o for o in objs for _ in range(2)]
    expected = sum(2 for o in objs if o == "if x")
    assert expected > 0
    assert Keyword("if").parse_batch_count(items) == expected
    assert Literal("if").parse_batch_count(items) == 2 * len(objs)


@pytest.mark.parametrize("method", ["parse_batch", "parse_batch_count"])
@pytest.mark.parametrize("element", [Literal("a"), Keyword("a")])
@pytest.mark.parametrize("items, exc", [
    ([1], TypeError),
    (["a", 1], TypeError),
    ([1, "a"], TypeError),
    (["a", "a", b"a"], TypeError),
    ([None, None, None], TypeError),
    (["a", "\ud800"], UnicodeEncodeError),
])
def test_batch_items_that_are_not_text(element, method, items, exc):
    with pytest.raises(exc):
        getattr(element, method)(items)


# ----------------------------------------------------------------- docstrings

def test_quoted_docstring():
    assert Literal.matches.__doc__ == (
        "Zero-allocation match check \u2014 skips leading whitespace, requires full match")


@pytest.mark.parametrize("method", [
    Keyword.matches, Keyword.search_string_count, Keyword.parse_batch_count,
    Keyword.transform_string, CaselessLiteral.search_string_count,
    CaselessKeyword.search_string_count, CaselessLiteral.matches,
])
def test_methods_without_a_description(method):
    assert method.__doc__ is None


@pytest.mark.parametrize("method", [
    Literal.parse_string, Literal.parse_batch, Literal.search_string,
    Literal.search_string_count, Literal.parse_batch_count,
    Keyword.parse_string, Keyword.search_string, Keyword.parse_batch,
])
def test_methods_with_a_description(method):
    assert method.__doc__ and "\n" not in method.__doc__


def test_transform_string_doc_and_signature():
    assert Literal.transform_string.__text_signature__ == "($self, s, replacement)"
    assert len(Literal.transform_string.__doc__.splitlines()) == 2
    assert Literal.search_string_count.__text_signature__ == "($self, s)"
    assert Literal.parse_batch.__text_signature__ == "($self, inputs)"
