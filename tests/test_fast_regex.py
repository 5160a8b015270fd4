"""The Regex bodies: the pattern's own match iteration for the scans, the
anchored pattern for the batches, and the flat batch result."""

import pytest

from tessaline import Combine, Regex


def test_parse_string():
    assert Regex("[a-z]+").parse_string("  abc1") == ["abc"]
    assert Regex("x*").parse_string("abc") == [""]
    with pytest.raises(ValueError) as e:
        Regex("[a-z]+").parse_string("1abc")
    assert str(e.value) == "Expected regex match"


@pytest.mark.parametrize("pattern, text, expected", [
    ("a", " a ", True), ("a", "ab", False), ("a+", "  aaa\n", True),
    (r"\s+", " \x0b ", True), ("[abc]", "b", True), ("[abc]", "bc", False), ("x*", "   ", True),
])
def test_matches(pattern, text, expected):
    assert Regex(pattern).matches(text) is expected


@pytest.mark.parametrize("pattern, text, rows, count, replaced", [
    ("x*", "ab", ["", "", ""], 3, "-a-b-"),
    ("a*", "baa", ["", "aa"], 2, "-b-"),
    ("a*", "aab", ["aa", ""], 2, "-b-"),
    ("^a", "aa", ["a"], 1, "-a"),
    ("a", "banana", ["a", "a", "a"], 3, "b-n-n-"),
    ("b", "aaa", [], 0, "aaa"),
    ("x*", "é", ["", ""], 2, "-é-"),
    ("", "", [""], 1, "-"),
    (r"\d+", "a1b22c333", ["1", "22", "333"], 3, "a-b-c-"),
])
def test_scans_follow_the_match_iteration(pattern, text, rows, count, replaced):
    r = Regex(pattern)
    assert r.search_string(text) == [[x] for x in rows]
    assert r.search_string_count(text) == count
    assert r.transform_string(text, "-") == replaced


def test_search_rows_share_equal_strings():
    rows = Regex("x*").search_string("ab")
    assert rows[0][0] is rows[1][0] is rows[2][0]
    assert rows[0] is not rows[1]


def test_transform_replacement_is_literal_and_result_is_new():
    assert Regex("a").transform_string("banana", "$0") == "b$0n$0n$0"
    assert Regex("a").transform_string("banana", "\\1") == "b\\1n\\1n\\1"
    s = "".join(["a", "aa"])
    out = Regex("b").transform_string(s, "x")
    assert out == s and out is not s


def test_parse_batch_map_path():
    abc, ab1, one_ab = "abc", "ab1" + "", "".join(["1", "ab"])
    res = Regex("[a-z]+").parse_batch([abc, ab1, one_ab])
    assert res == ["abc", "ab"]
    assert res[0] is abc
    e = "".join([])
    res = Regex("x*").parse_batch([e, "ab"])
    assert res == ["", ""] and res[0] is e


def test_parse_batch_repeats():
    abc = "".join(["ab", "c"])
    res = Regex("[a-z]+").parse_batch([abc] * 3)
    assert res == [abc] * 3 and all(x is abc for x in res)
    assert Regex("[a-z]+").parse_batch(["".join(["1", "ab"])] * 3) == []
    assert Regex("[a-z]+").parse_batch([]) == []


@pytest.mark.parametrize("n", [2, 6, 7, 8, 100, 1001])
def test_parse_batch_period_path_equals_item_by_item(n):
    items = ["".join(["ab", "c"]), "".join(["1", "x"]), "".join(["xy", "z1"])]
    lst = [items[i % 3] for i in range(n)]
    res = Regex("[a-z]+").parse_batch(lst)
    expected = []
    for s in lst:
        row = Combine(Regex("[a-z]+")).parse_batch([s])[0]
        expected.extend(row)
    assert res == expected
    # a whole-text match is the input object itself
    assert all(x is items[0] for x in res if x == "abc")


def test_parse_batch_count():
    assert Regex("x*").parse_batch_count(["", "ab"]) == 2
    assert Regex("[a-z]+").parse_batch_count(["abc", "1ab", "ab1"]) == 2
    assert Regex("[a-z]+").parse_batch_count([" abc"]) == 0
    with pytest.raises(TypeError):
        Regex("a").parse_batch_count(["a", 1])
    with pytest.raises(TypeError):
        Regex("a").parse_batch([1])
