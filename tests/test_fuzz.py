"""Random grammars over random texts: no crash, only valid str results, and
every method path agreeing with the generic drivers where it must.

The generator and the checks live in tools/fuzz_tessaline.py, which also
runs long fuzzing sessions. Here: the regression corpus in tests/fuzz_corpus
and a short seeded run (TESSALINE_FUZZ_SEED and TESSALINE_FUZZ_CASES change
it).
"""

import json
import os
import pathlib
import random
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import fuzz_tessaline as fz  # noqa: E402

CORPUS = sorted((ROOT / "tests" / "fuzz_corpus").glob("*.json"))
SANITIZED = bool(os.environ.get("TESSALINE_SANITIZED"))


def corpus_params():
    params = []
    for path in CORPUS:
        for i, case in enumerate(json.loads(path.read_text())):
            marks = []
            if case.get("xfail"):
                marks.append(pytest.mark.xfail(strict=True, reason=case["xfail"]))
            params.append(pytest.param(case, id=f"{path.stem}-{i}-{case.get('note', '')[:40]}", marks=marks))
    return params


@pytest.mark.parametrize("case", corpus_params())
def test_corpus_case(case):
    problems, calls = fz.check_case(case)
    assert calls > 0
    assert not problems, "\n".join(problems[:10])


def test_seeded_random_grammars():
    seed = int(os.environ.get("TESSALINE_FUZZ_SEED", "20240611"))
    cases = int(os.environ.get("TESSALINE_FUZZ_CASES", "120" if SANITIZED else "600"))
    summary = fz.run_seeded(seed, cases)
    assert summary["cases"] == cases
    lines = []
    for f in summary["failures"][:5]:
        lines.append(f"case {f['index']} of seed {seed}: {json.dumps(f['case'], ensure_ascii=True)}")
        lines.extend("    " + p for p in f["problems"][:3])
    assert not summary["failures"], "\n".join(lines)


@pytest.mark.parametrize("seed", range(3))
def test_generated_grammars_use_every_class(seed):
    # The generator reaches all 26 classes (and recursion) within a few
    # hundred cases, so the seeded run above is not blind to any of them.
    rng = random.Random(seed)
    seen = set()
    for _ in range(400):
        try:
            x = fz.build(fz.random_grammar(rng))
        except fz.BuildError:
            continue
        seen.add(type(x).__name__)
    kinds = set()
    rng = random.Random(seed)
    for _ in range(400):
        kinds |= fz.spec_kinds(fz.random_grammar(rng))
    names = {"And", "Or", "MatchFirst", "Forward", "Ref", "Exactly", "SkipTo", "Combine",
             "Suppress", "Group", "OneOrMore", "ZeroOrMore", "Optional"} | set(fz.LEAF_CLASSES)
    assert names <= kinds
    assert {"And", "MatchFirst", "Forward", "Literal", "Word", "Regex"} <= seen


def test_checks_catch_a_disagreement():
    # A stand-in element whose count is off by one must be reported.
    import tessaline as ts

    real = ts.Word("ab")

    class OffByOne:
        def __getattr__(self, name):
            return getattr(real, name)

        def search_string_count(self, s):
            return real.search_string_count(s) + 1

    ch = fz.Checker(real, "Word")
    ch.x = OffByOne()
    ch.text("ab ba")
    assert any("search_string_count" in p for p in ch.problems)
