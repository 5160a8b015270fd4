"""Cases for the generic drivers, as a reference point for the fast paths."""

import re

from bench import Case
from tessaline import Group, Literal, Word, alphas


def cases(data):
    text = data.mixed_text(8)
    grp = Group(Word(alphas()))
    pat = re.compile(r"[A-Za-z]+")
    items = data.distinct_strings(200_000)
    lit = Group(Literal("ab"))
    return [
        Case("Group(Word(alphas)).search_string rows (generic)",
             lambda: len(grp.search_string(text)),
             lambda: len(pat.findall(text)), nbytes=len(text.encode())),
        Case("Group(Literal).parse_batch_count (generic)",
             lambda: lit.parse_batch_count(items),
             lambda: sum(1 for s in items if s.startswith("ab"))),
    ]
