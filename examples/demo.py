"""A short tour of tessaline on real-looking text."""

import time

from tessaline import (
    Char, Combine, Forward, Group, Literal, Optional, QuotedString, Regex,
    Suppress, Word, ZeroOrMore, alphanums, alphas, nums, one_of, rest_of_line,
)

LOG = """\
2026-12-01 08:14:03 INFO  server started on port 8080
2026-12-01 08:14:07 WARN  slow response from db-2 (812 ms)
2026-12-01 08:15:11 ERROR user "alice@example.org" failed login from 10.0.4.17
2026-12-01 08:15:12 INFO  user "bob@example.com" logged in from 10.0.4.22
2026-12-01 08:16:40 ERROR disk /var/lib/data at 97% capacity
"""


def log_lines():
    date = Combine(Word(nums()) + Literal("-") + Word(nums()) + Literal("-") + Word(nums()))
    clock = Combine(Word(nums()) + Literal(":") + Word(nums()) + Literal(":") + Word(nums()))
    level = one_of("INFO WARN ERROR")
    line = date + clock + level + rest_of_line()
    print("Log lines (date, time, level, message):")
    for text in LOG.splitlines():
        print("  ", line.parse_string(text))


def scanning():
    ip = Combine(Word(nums()) + Literal(".") + Word(nums()) + Literal(".") + Word(nums()) + Literal(".") + Word(nums()))
    print("IP addresses found:", [row[0] for row in ip.search_string(LOG)])
    quoted = QuotedString()
    print("Quoted names:", [row[0] for row in quoted.search_string(LOG)])
    email = Regex(r"[a-z]+@[a-z]+\.[a-z]+")
    print("Redacted:")
    print(email.transform_string(LOG, "<email>"))


def arithmetic():
    expr = Forward()
    number = Word(nums())
    operand = number | Group(Suppress(Literal("(")) + expr + Suppress(Literal(")")))
    expr <<= operand + ZeroOrMore(Char("+-*/") + operand)
    print("Nested arithmetic:", expr.parse_string("3 * (4 + (5 - 1)) / 2"))


def config():
    key = Word(alphas(), alphanums() + "_")
    value = QuotedString() | Word(alphanums() + "._-/")
    entry = Group(key + Suppress(Literal("=")) + value + Suppress(Optional(Literal(";"))))
    text = ['name = "demo server"', "port = 8080;", "root=/srv/www", "bad line"]
    print("Config entries:", entry.parse_batch(text))


def speed():
    words = Word(alphas())
    big = LOG * 20000
    t0 = time.perf_counter()
    rows = words.search_string(big)
    dt = time.perf_counter() - t0
    print(f"Scanned {len(big) / 1e6:.1f} MB, {len(rows)} words in {dt * 1000:.0f} ms")


if __name__ == "__main__":
    log_lines()
    scanning()
    arithmetic()
    config()
    speed()
