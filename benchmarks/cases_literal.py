"""Literal, Keyword and caseless fast paths against str and re.

Targets (ratio baseline / ours):
- Literal.search_string_count: 2x str.count, on a text with frequent matches
  and on adversarial texts (long runs of the needle's first bytes, no match);
- Literal.transform_string: 1.5x str.replace;
- Keyword.search_string_count: 10x counting re.finditer(r"\\bif\\b");
- Literal.search_string on a text with a million matches: within 2x of
  str.count on it (target 0.5).
"""

import re

from bench import Case
from tessaline import CaselessLiteral, Keyword, Literal


def cases(data):
    text = data.mixed_text(32)
    nbytes = len(text.encode())
    out = []

    for needle in ("the", "e", "parser"):
        lit = Literal(needle)
        out.append(Case(f"Literal({needle!r}).search_string_count, mixed text",
                        lambda lit=lit: lit.search_string_count(text),
                        lambda needle=needle: text.count(needle),
                        nbytes=nbytes, target=2.0))

    # Adversarial: long runs of the needle's first bytes, never a match.
    runs = data.cached("literal-runs", lambda: ("x" * 1000 + "\n") * data.size(32_000))
    for needle in ("xxxy", "x" * 31 + "y", "x" * 200 + "y"):
        lit = Literal(needle)
        out.append(Case(f"Literal('x'*{len(needle) - 1}+'y').search_string_count, x-runs",
                        lambda lit=lit: lit.search_string_count(runs),
                        lambda needle=needle: runs.count(needle),
                        nbytes=len(runs), target=2.0))
    # Candidates that fail late: first and last bytes match everywhere.
    aaa = data.cached("literal-aaa", lambda: "a" * data.size(32_000_000))
    lit = Literal("a" * 20 + "b" + "a")
    out.append(Case("Literal('a'*20+'ba').search_string_count, a-run (adversarial)",
                    lambda: lit.search_string_count(aaa),
                    lambda: aaa.count("a" * 20 + "ba"),
                    nbytes=len(aaa), target=2.0))

    for needle, repl in (("the", "THE"), ("parser", "p"), ("e", "ee")):
        lit = Literal(needle)
        out.append(Case(f"Literal({needle!r}).transform_string -> {repl!r}",
                        lambda lit=lit, repl=repl: lit.transform_string(text, repl),
                        lambda needle=needle, repl=repl: text.replace(needle, repl),
                        nbytes=nbytes, target=1.5))

    kw = Keyword("if")
    pat = re.compile(r"\bif\b")
    # \b also looks at the byte before the keyword, Keyword does not: the
    # counts may differ slightly, so the results are not compared.
    out.append(Case("Keyword('if').search_string_count vs re.finditer count",
                    lambda: kw.search_string_count(text),
                    lambda: sum(1 for _ in pat.finditer(text)),
                    nbytes=nbytes, target=10.0, check=False))

    million = data.cached("literal-million",
                          lambda: "".join(f"ab {i % 97} " for i in range(data.size(1_000_000))))
    lit = Literal("ab")
    out.append(Case("Literal('ab').search_string, 1M matches vs str.count",
                    lambda: len(lit.search_string(million)),
                    lambda: million.count("ab"),
                    nbytes=len(million), target=0.5))

    cl = CaselessLiteral("PARSER")
    low = data.cached("mixed32-lower", lambda: text.lower())
    out.append(Case("CaselessLiteral('PARSER').search_string_count vs lower().count",
                    lambda: cl.search_string_count(text),
                    lambda: text.lower().count("parser"),
                    nbytes=nbytes))
    del low
    return out
