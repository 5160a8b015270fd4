"""Char bodies: matches and search_string_count, against a plain-Python
count and against the generic counting scan."""

import random

import pytest

import tessaline as ts


def ref_count(chars, text):
    return sum(1 for c in text if c in chars)


@pytest.mark.parametrize("chars, text, expected", [
    ("ab", "", False),
    ("ab", "b!", True),
    ("ab", " a", False),
    ("ab", "ca", False),
    ("é", "é", True),
    ("é", "è", False),
    ("é", "Ã©", False),
    ("aé", "éa", True),
    ("中", "中文", True),
    ("\x00", "\x00", True),
    ("", "a", False),
])
def test_matches(chars, text, expected):
    assert ts.Char(chars).matches(text) is expected


@pytest.mark.parametrize("chars, text, expected", [
    ("ab", "abcab", 4),
    ("ab", "", 0),
    ("é", "é", 1),
    ("é", "ééxé", 3),
    ("é", "Ã", 0),            # U+00C3 shares its lead byte with é
    ("ü", "é", 0),            # é and ü share a lead byte
    ("a中", "a中中b", 3),
    ("😀", "😀x😀", 2),
    ("\x00", "\x00a\x00", 2),
    ("", "abc", 0),
    (",.;", "a, b. c;", 3),
])
def test_search_string_count(chars, text, expected):
    assert ts.Char(chars).search_string_count(text) == expected


def test_docstrings_are_empty():
    for name in ["parse_string", "matches", "search_string_count", "search_string",
                 "parse_batch_count", "parse_batch", "transform_string"]:
        assert getattr(ts.Char, name).__doc__ is None
    assert [k for k in vars(ts.Char) if not k.startswith("__")] == [
        "parse_string", "matches", "search_string_count", "search_string",
        "parse_batch_count", "parse_batch", "transform_string"]


@pytest.mark.parametrize("chars", [",.;", "a", "\x00 ", "aé", "é", "€x", "😀", "abcdefgh_019",
                                   "".join(chr(c) for c in range(32, 127))])
@pytest.mark.parametrize("seed", range(3))
def test_count_against_reference_and_generic(chars, seed):
    rng = random.Random(seed)
    alphabet = list("abcxyz ,.;_09\x00\t") + ["é", "ü", "Ã", "€", "😀", "中"]
    char = ts.Char(chars)
    generic = ts.Combine(char)
    for n in [0, 1, 31, 63, 64, 65, 128, 1000, 5000]:
        text = "".join(rng.choice(alphabet) for _ in range(n))
        count = char.search_string_count(text)
        assert count == ref_count(chars, text)
        assert count == generic.search_string_count(text)
        assert char.matches(text) is (text[:1] != "" and text[0] in chars)


def test_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        ts.Char("a").search_string_count("a\udc00")
    with pytest.raises(UnicodeEncodeError):
        ts.Char("a").matches("\udc00")
