"""Regex classes that hold exactly one letter's two cases ([Kk], or an ASCII
(?i) letter) inside alternations: every method must see just those two
letters, never a lost case or an extra Unicode fold (U+212A KELVIN SIGN,
U+017F LONG S)."""

import random
import re

import pytest

from tessaline import Regex

KELVIN = "\u212a"
LONG_S = "\u017f"

# pattern, text, whether the whole text is one match
CASES = [
    ("a|[Aa]", "A", True),
    ("[a-c]|[Aa]", "A", True),
    ("b|[Bb]|c", "B", True),
    ("a|(?i:A)", "A", True),
    ("x|[Kk]", KELVIN, False),
    ("x|[Ss]", LONG_S, False),
    ("(?i)s|t", LONG_S, False),
    ("[Kk]|a", KELVIN, False),
    ("x|[K-Kk]", KELVIN, False),
    (r"x|[\x4b\x6b]", KELVIN, False),
    (r"x|[Kk&&\w]", KELVIN, False),
    ("x|[Kkx--x]", KELVIN, False),
    ("x|(?i:[k])", KELVIN, False),
    ("q[^z]|x|[Kk]", KELVIN, False),
    ("q[^z]|a|[Aa]", "A", True),
    # prefixes shared by case-insensitive and plain alternatives
    ("(?i)ab|ac", "AC", True),
    ("Ab|[Aa]c", "ac", True),
    ("ab|a[Bb]", "aB", True),
    ("xk|x[Kk]", "x" + KELVIN, False),
    ("[Kk][Kk]|[Kk]x", "kX", False),
    ("[Kk][Kk]|[Kk]x", "Kx", True),
    # Unicode mode keeps folding as the dialect does
    ("q[^z]|x|(?i)k", KELVIN, True),
    ("q[^z]|a|(?i:s)", LONG_S, True),
]


@pytest.mark.parametrize("pattern, text, whole", CASES)
def test_case_pair_in_alternation_on_every_method(pattern, text, whole):
    r = Regex(pattern)
    assert r.matches(text) is whole
    assert r.search_string(text) == ([[text]] if whole else [])
    assert r.search_string_count(text) == (1 if whole else 0)
    assert r.transform_string(text, "-") == ("-" if whole else text)
    assert r.parse_batch([text]) == ([text] if whole else [])
    assert r.parse_batch_count([text, text]) == (2 if whole else 0)
    if whole:
        assert r.parse_string(text) == [text]
    else:
        with pytest.raises(ValueError):
            r.parse_string(text)


# ----------------------------------------------------- generated, against re

LETTERS = "aAbBcks"
TEXT_CHARS = ["a", "A", "b", "B", "c", "k", "K", "s", "S", "x", KELVIN, LONG_S]


def pair(c):
    return "[" + c.upper() + c.lower() + "]"


ATOMS = [
    lambda g: g.choice(LETTERS),
    lambda g: pair(g.choice(LETTERS)),
    lambda g: "[" + g.choice(["a-c", "A-C", "K-Kk", "kK", "Ss", "a-bB", "Aa-c"]) + "]",
    lambda g: "(?i:" + g.choice(LETTERS) + ")",
    lambda g: "(?i:[" + g.choice(LETTERS) + "])",
    lambda g: "(?-i:" + g.choice(LETTERS) + ")",
]


def gen_pattern(g):
    alts = []
    for _ in range(g.randint(2, 4)):
        alts.append("".join(g.choice(ATOMS)(g) for _ in range(g.randint(1, 2))))
        if g.random() < 0.2:
            alts[-1] = "(?:" + alts[-1] + "|" + g.choice(ATOMS)(g) + ")"
    return ("(?i)" if g.random() < 0.25 else ""), "|".join(alts)


def gen_text(g):
    return "".join(g.choice(TEXT_CHARS) for _ in range(g.randint(1, 4)))


def expected(py, text):
    m = py.match(text)
    return (m is not None and m.end() == len(text)), [[m.group()] for m in py.finditer(text)]


@pytest.mark.parametrize("unicode", [False, True], ids=["ascii", "unicode"])
def test_generated_alternations_agree_with_re(unicode):
    g = random.Random(20261212 + unicode)
    for _ in range(400):
        flags, body = gen_pattern(g)
        # An alternative that can never match here but needs Unicode mode.
        pattern = flags + ("q[^z]|" if unicode else "") + body
        py = re.compile(pattern, 0 if unicode else re.ASCII)
        ours = Regex(pattern)
        for _ in range(6):
            text = gen_text(g)
            whole, rows = expected(py, text)
            assert (ours.matches(text), ours.search_string(text)) == (whole, rows), (pattern, text)
