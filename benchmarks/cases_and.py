"""And fast paths against a compiled re pattern doing the same test.

Target (ratio baseline / ours): an And of two or three elements,
parse_batch_count and matches over a million distinct short strings, at
least 3x a list comprehension over the pattern's match / fullmatch.

The patterns spell out the And's whitespace rule: [ \\t\\r\\n]* before each
child (parse_batch_count, matches) and after the last one (matches).
"""

import re

from bench import Case
from tessaline import Literal, Word, alphas, nums

WS = r"[ \t\r\n]*"


def cases(data):
    words = data.distinct_strings(1_000_000, "word")          # "qwerty123"

    def make_assignments():
        # "id=123", "id = 7", "ix=5", "id=x": three quarters match
        out = []
        for i, w in enumerate(words):
            r = i % 8
            if r < 5:
                out.append(f"id={i}")
            elif r == 5:
                out.append(f"id = {i}")
            elif r == 6:
                out.append(f"ix={i}")
            else:
                out.append(f"id={w}")
        return out

    assignments = data.cached("and-assignments", make_assignments)

    two = Word(alphas()) + Word(nums())
    two_match = re.compile(WS + "[A-Za-z]+" + WS + "[0-9]+").match
    two_full = re.compile(WS + "[A-Za-z]+" + WS + "[0-9]+" + WS).fullmatch
    three = Literal("id") + Literal("=") + Word(nums())
    three_match = re.compile(WS + "id" + WS + "=" + WS + "[0-9]+").match
    three_full = re.compile(WS + "id" + WS + "=" + WS + "[0-9]+" + WS).fullmatch

    out = []
    for label, expr, match, full, items in (
        ("Word(alphas)+Word(nums)", two, two_match, two_full, words),
        ("Literal+Literal+Word(nums)", three, three_match, three_full, assignments),
    ):
        out.append(Case(f"And {label}.parse_batch_count, 1M distinct",
                        lambda expr=expr, items=items: expr.parse_batch_count(items),
                        lambda match=match, items=items: len([s for s in items if match(s)]),
                        target=3.0))
        out.append(Case(f"And {label}.matches, 1M distinct",
                        lambda m=expr.matches, items=items: [m(s) for s in items],
                        lambda full=full, items=items: [full(s) is not None for s in items],
                        target=3.0))
        out.append(Case(f"And {label}.parse_batch, 1M distinct (no target)",
                        lambda expr=expr, items=items: len(expr.parse_batch(items)),
                        lambda match=match, items=items: len([s for s in items if match(s)]),
                        check=False))
    text = data.mixed_text(8)
    scan = Literal("if") + Word(alphas())
    scan_re = re.compile(r"if" + WS + "[A-Za-z]+")
    out.append(Case("And Literal('if')+Word(alphas).search_string_count, 8MB (no target)",
                    lambda: scan.search_string_count(text),
                    lambda: sum(1 for _ in scan_re.finditer(text)),
                    nbytes=len(text.encode()), check=False))
    return out
