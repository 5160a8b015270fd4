"""Word and Char bodies against the standard library's re on the same work.

The text is Data.mixed_text (tens of MB of words, numbers and punctuation);
the lists are a million distinct short strings. Throughput targets (MB/s)
are stated in the case names; the harness checks the ratio targets.
"""

import re

from bench import Case
from tessaline import Char, Word, alphas


def cases(data):
    text = data.mixed_text()
    nbytes = len(text.encode())
    word = Word(alphas())
    pat = re.compile(r"[A-Za-z]+")
    punct = Char(",.;")
    punct_pat = re.compile(r"[,.;]")
    items = data.distinct_strings(1_000_000)
    # A text that repeats one block of words: the period shortcut.
    block = "alpha beta gamma delta 12 epsilon, zeta eta theta\n"
    periodic = block * (nbytes // len(block))

    return [
        Case("Word(alphas).search_string_count (>= 1500 MB/s)",
             lambda: word.search_string_count(text),
             lambda: len(pat.findall(text)), nbytes=nbytes, target=30),
        Case("Char(',.;').search_string_count (>= 3000 MB/s)",
             lambda: punct.search_string_count(text),
             lambda: len(punct_pat.findall(text)), nbytes=nbytes),
        Case("Word(alphas).transform_string vs re.sub",
             lambda: word.transform_string(text, "X"),
             lambda: pat.sub("X", text), nbytes=nbytes, target=10),
        Case("Word(alphas).search_string vs re.findall (rows)",
             lambda: len(word.search_string(text)),
             lambda: len(pat.findall(text)), nbytes=nbytes, target=3),
        Case("Word(alphas)._search_string_flat vs re.findall",
             lambda: word._search_string_flat(text),
             lambda: pat.findall(text), nbytes=nbytes, target=3),
        Case("Word(alphas).parse_batch, 1M distinct strings",
             lambda: word.parse_batch(items),
             lambda: [m.group() for s in items if (m := pat.match(s))], target=3),
        Case("Word(alphas).parse_batch_count, 1M distinct strings",
             lambda: word.parse_batch_count(items),
             lambda: len([1 for s in items if pat.match(s)]), target=3),
        Case("Word(alphas).search_string_count, repeating text",
             lambda: word.search_string_count(periodic),
             lambda: len(pat.findall(periodic)), nbytes=len(periodic)),
        Case("Word(alphas)._search_string_flat, repeating text",
             lambda: word._search_string_flat(periodic),
             lambda: pat.findall(periodic), nbytes=len(periodic)),
    ]
