"""Regex bodies against the re module on the same text."""

import re

from bench import Case
from tessaline import Regex


def cases(data):
    text = data.mixed_text(32)
    nbytes = len(text.encode())
    out = []
    for pattern in (r"\d+", r"[A-Za-z]+"):
        ours = Regex(pattern)
        theirs = re.compile(pattern)
        out += [
            Case(f"Regex({pattern}).search_string_count vs finditer", lambda o=ours: o.search_string_count(text),
                 lambda t=theirs: sum(1 for _ in t.finditer(text)), nbytes, 3.0),
            Case(f"Regex({pattern}).search_string vs findall",
                 lambda o=ours: len(o.search_string(text)), lambda t=theirs: len(t.findall(text)), nbytes, 1.5),
            Case(f"Regex({pattern}).transform_string vs sub",
                 lambda o=ours: o.transform_string(text, "#"), lambda t=theirs: t.sub("#", text), nbytes, 2.0),
        ]
    # A pattern that falls back to Unicode classes (it holds a ".").
    mail_text = text[: len(text) // 4] + " user.name@example.org jane@mail.example.com " * 2000
    uni = r"\w+@\w+\.\w+.?"
    ours, theirs = Regex(uni), re.compile(uni)
    out.append(Case(f"Regex({uni}) (Unicode fallback).search_string_count", lambda: ours.search_string_count(mail_text),
                    lambda: sum(1 for _ in theirs.finditer(mail_text)), len(mail_text.encode()), 0.5))
    items = data.distinct_strings(1_000_000, "number")
    num, num_re = Regex(r"\d+"), re.compile(r"\d+")
    out += [
        Case("Regex(\\d+).parse_batch_count 1M distinct", lambda: num.parse_batch_count(items),
             lambda: sum(1 for s in items if num_re.match(s)), 0, 2.0),
        Case("Regex(\\d+).parse_batch 1M distinct", lambda: len(num.parse_batch(items)),
             lambda: len([m.group() for s in items if (m := num_re.match(s))]), 0, 2.0),
    ]
    return out
