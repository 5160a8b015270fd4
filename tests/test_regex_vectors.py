"""Regex dialect vectors checked through the Python API.

regex_vectors.json holds the measured behaviour of the pattern dialect:
per pattern whether it compiles, and per text the anchored match at every
byte offset, the matches of the scan and their count. Here:

- compile outcome: `Regex(p)` raises ValueError ("regex parse error: ...")
  exactly for the patterns that must fail;
- anchored matches: `Combine(Regex(p)).parse_batch` over the suffixes of a
  text at every character boundary gives, per suffix, the matched text or an
  empty row (offsets inside a character never match and cannot be a `str`);
- scan: `search_string_count`, `search_string` and `transform_string` report
  the matches of the iteration (checked once the Regex scan methods exist).

Two deliberate differences from the measured behaviour are checked by what
they say: a pattern that is unbalanced on its own is refused, and a verbose
pattern ending in a `#` comment is accepted.
"""

import json
import os
from pathlib import Path

import pytest

tessaline = pytest.importorskip("tessaline")


def _vectors_path():
    env = os.environ.get("TESSALINE_REGEX_VECTORS")
    if env:
        return Path(env)
    here = Path(__file__).resolve().parent
    if (here / "data" / "regex_vectors.json").exists():
        return here / "data" / "regex_vectors.json"
    for base in (here.parent.parent, here.parent):
        p = base / "shared" / "testdata" / "regex_vectors.json"
        if p.exists():
            return p
    return here.parent.parent / "shared" / "testdata" / "regex_vectors.json"


VECTORS = _vectors_path()
if not VECTORS.exists():
    pytest.skip("regex_vectors.json not found (set TESSALINE_REGEX_VECTORS)",
                allow_module_level=True)

CASES = json.loads(VECTORS.read_text(encoding="utf-8"))["cases"]

# The Unicode tables are generated from the UCD of the build environment
# (15.0); the vectors were measured with Unicode 16 tables. In these cases
# a text holds characters whose properties changed in between: U+10D50 (a
# Garay letter, new in 16.0) and U+0301 (its Script_Extensions gained Greek).
GARAY_TEXT = "\U00011f04\U00010d50"
NEWER_UNICODE = {(i, GARAY_TEXT) for i in (56, 58, 60, 61, 64, 71, 73, 75, 76, 78, 81, 83)}
NEWER_UNICODE.add((80, "\u00e9\u0301"))

HAS_SCAN = hasattr(tessaline.Regex, "search_string_count")
needs_scan = pytest.mark.skipif(not HAS_SCAN, reason="Regex scan methods not built yet")


def expand(text):
    if isinstance(text, str):
        return text
    return text.get("prefix", "") + text["repeat"] * text["times"] + text.get("suffix", "")


def is_trailing_comment_case(case):
    p = case["pattern"]
    return case["mode"] == "error" and p.startswith("(?x)a") and "#" in p and "(" not in p[4:]


def is_unbalanced_case(case):
    return "unbalanced" in case.get("deviation", "")


_compiled = {}


def compiled(pattern):
    if pattern not in _compiled:
        _compiled[pattern] = tessaline.Regex(pattern)
    return _compiled[pattern]


def case_id(case):
    return "%d-%s" % (case["id"], case["tags"][0])


def text_params(predicate):
    params = []
    for case in CASES:
        if case["mode"] == "error" or is_unbalanced_case(case):
            continue
        for i, r in enumerate(case["results"]):
            if not predicate(case, r):
                continue
            text = expand(r["text"])
            marks = []
            if (case["id"], text) in NEWER_UNICODE:
                marks.append(pytest.mark.xfail(
                    reason="Unicode tables older than the measured behaviour",
                    strict=False))
            params.append(pytest.param(case, r, id="%s-t%d" % (case_id(case), i), marks=marks))
    return params


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_compile_outcome(case):
    pattern = case["pattern"]
    if is_trailing_comment_case(case):
        compiled(pattern)
        return
    if case["mode"] == "error" or is_unbalanced_case(case):
        with pytest.raises(ValueError) as info:
            tessaline.Regex(pattern)
        assert str(info.value).startswith("regex parse error:")
        return
    compiled(pattern)


def char_boundaries(text):
    """(byte offset, char index) for every character boundary of text."""
    out = []
    b = 0
    for i, ch in enumerate(text):
        out.append((b, i))
        b += len(ch.encode("utf-8"))
    out.append((b, len(text)))
    return out


@pytest.mark.parametrize("case,result", text_params(lambda c, r: True))
def test_anchored_match_at_every_offset(case, result):
    text = expand(result["text"])
    data = text.encode("utf-8")
    expected_end = {pos: end for pos, end in result["anchored"]}
    boundaries = char_boundaries(text)
    suffixes = [text[i:] for _, i in boundaries]
    rows = tessaline.Combine(compiled(case["pattern"])).parse_batch(suffixes)
    expected = []
    for pos, _ in boundaries:
        if pos in expected_end:
            expected.append([data[pos:expected_end[pos]].decode("utf-8")])
        else:
            expected.append([])
    assert rows == expected
    # Offsets inside a character never match.
    assert set(expected_end) <= {pos for pos, _ in boundaries}


@needs_scan
@pytest.mark.parametrize("case,result", text_params(lambda c, r: True))
def test_scan(case, result):
    regex = compiled(case["pattern"])
    text = expand(result["text"])
    data = text.encode("utf-8")
    spans = result["scan"]
    assert regex.search_string_count(text) == result["count"] == len(spans)
    assert regex.search_string(text) == [[data[s:e].decode("utf-8")] for s, e in spans]
    out = bytearray()
    last = 0
    for s, e in spans:
        out += data[last:s] + b"\x00"
        last = e
    out += data[last:]
    assert regex.transform_string(text, "\x00") == out.decode("utf-8")


@pytest.mark.parametrize("case", [c for c in CASES if is_unbalanced_case(c)], ids=case_id)
def test_unbalanced_pattern_is_refused(case):
    # Such a pattern only compiles when pasted into a wrapping group that
    # closes it; on its own it is malformed.
    with pytest.raises(ValueError, match="^regex parse error:"):
        tessaline.Regex(case["pattern"])


@pytest.mark.parametrize("case", [c for c in CASES if is_trailing_comment_case(c)], ids=case_id)
@pytest.mark.parametrize("text", ["", "a", "ba", "xax", "a # trailing comment"])
def test_trailing_verbose_comment_matches_like_the_pattern_before_it(case, text):
    rows = tessaline.Combine(compiled(case["pattern"])).parse_batch([text, text[1:]])
    assert rows == tessaline.Combine(tessaline.Regex("a")).parse_batch([text, text[1:]])


@pytest.mark.parametrize("pattern,fragment", [
    ("a{2,1}", "a{2,1}"),
    ("(?i", "(?i"),
    ("a)|(b", "a)|(b"),
    ("\\p{Nope}", "\\p{Nope}"),
])
def test_error_text_shows_the_pattern_with_a_caret_line(pattern, fragment):
    with pytest.raises(ValueError) as info:
        tessaline.Regex(pattern)
    lines = str(info.value).split("\n")
    assert lines[0] == "regex parse error:"
    assert lines[1].strip() == fragment
    assert set(lines[2].strip()) == {"^"}
    assert lines[-1].startswith("error: ")


def test_size_limit_error_names_the_limit():
    with pytest.raises(ValueError) as info:
        tessaline.Regex("a{1000}{1000}")
    assert "10485760" in str(info.value)
