"""Regex patterns the dialect refuses although a looser reading would take
them: property values it has no table for, and repetition bounds so large
that the compiled pattern exceeds the size limit."""

import pytest

from tessaline import Regex


def error_line(pattern):
    with pytest.raises(ValueError) as e:
        Regex(pattern)
    text = str(e.value)
    assert text.startswith("regex parse error:")
    return text.splitlines()[-1]


UNKNOWN_VALUE = "error: unknown Unicode property value"


@pytest.mark.parametrize("pattern", [
    r"\p{Cs}", r"\P{Cs}", r"\p{Surrogate}", r"\p{gc=Cs}", r"\p{General_Category=surrogate}",
    r"\p{Unknown}", r"\P{Zzzz}", r"\p{sc=Unknown}", r"\p{scx=zzzz}", r"\p{Script:Unknown}",
    r"\p{Katakana_Or_Hiragana}", r"\p{Hrkt}", r"\P{sc=Hrkt}",
    r"\p{Script_Extensions=katakanaorhiragana}",
    r"[a\p{Is_Surrogate}]", r"[^\P{Hrkt}x]",
])
def test_property_values_without_a_table_are_refused(pattern):
    assert error_line(pattern) == UNKNOWN_VALUE


@pytest.mark.parametrize("pattern, yes, no", [
    (r"\p{Cn}", "\u0378", "a"), (r"\P{Cn}", "a", "\u0378"), (r"\p{Co}", "\ue000", "a"),
    (r"\p{Hiragana}", "\u3042", "\u30a2"), (r"\p{Katakana}", "\u30a2", "\u3042"),
    (r"\p{scx=Hira}", "\u3042", "a"),
])
def test_neighbouring_property_values_still_work(pattern, yes, no):
    r = Regex(pattern)
    assert r.matches(yes) and not r.matches(no)


SIZE_LIMIT = "error: the compiled pattern would exceed the size limit of 10485760 bytes"


@pytest.mark.parametrize("pattern", [
    "a{0,4294967295}", "a{2,4294967295}", "a{0,4294967295}?", "a{4294967295,4294967295}",
    "(?:ab){1,4294967295}", "[ab]{0,4294967295}", "(?:a{0,4294967295})*",
    "(?:a|b){3,4294967295}", "a{4294967295}", "a{4294967295,}", "a{0,4294967294}",
])
def test_largest_counts_are_bounds(pattern):
    assert error_line(pattern) == SIZE_LIMIT


def test_count_past_32_bits_and_open_bounds():
    assert error_line("a{0,4294967296}") == "error: repetition count is too large"
    assert Regex("a{2,}").search_string("aaab a") == [["aaa"]]
    assert Regex("a{2,}?").search_string("aaaa") == [["aa"], ["aa"]]
