#!/usr/bin/env python3
"""Check the Regex translation layer against the recorded dialect vectors.

Runs the standalone probe (tools/regex_probe.cpp, built by hand, see its
header) over every case of regex_vectors.json and compares the compile
mode, the anchored match at every byte offset, the scan matches and the
count. Cases marked as deliberate deviations are checked against what the
deviation says.

Usage: tools/check_regex_vectors.py [--probe /tmp/regex_probe] [--vm]
                                    [--vectors PATH] [-v] [ids...]
"""

import argparse
import json
import os
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_VECTORS = os.path.join(HERE, "..", "..", "shared", "testdata", "regex_vectors.json")


def expand(text):
    if isinstance(text, str):
        return text
    return text.get("prefix", "") + text["repeat"] * text["times"] + text.get("suffix", "")


def run_probe(probe, cases, vm=False, timeout=None):
    """cases: list of (pattern, [texts]); returns the probe's JSON lines."""
    chunks = []
    for pattern, texts in cases:
        b = pattern.encode("utf-8")
        chunks.append(b"P %d\n" % len(b) + b + b"\n")
        for t in texts:
            tb = t.encode("utf-8")
            chunks.append(b"T %d\n" % len(tb) + tb + b"\n")
        chunks.append(b"E\n")
    out = subprocess.run([probe] + (["--vm"] if vm else []), input=b"".join(chunks), capture_output=True, check=True, timeout=timeout)
    return [json.loads(line) for line in out.stdout.decode("utf-8").splitlines()]


def unassigned_chars(s, ucd_dir="/usr/share/unicode"):
    """Characters of s that the local UCD does not assign (newer Unicode)."""
    global _ASSIGNED
    try:
        _ASSIGNED
    except NameError:
        _ASSIGNED = set()
        first = None
        with open(os.path.join(ucd_dir, "UnicodeData.txt"), encoding="utf-8") as f:
            for line in f:
                fields = line.split(";")
                cp = int(fields[0], 16)
                if fields[1].endswith("First>"):
                    first = cp
                elif fields[1].endswith("Last>"):
                    _ASSIGNED.update(range(first, cp + 1))
                else:
                    _ASSIGNED.add(cp)
    return sorted({c for c in s if ord(c) not in _ASSIGNED})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", default="/tmp/regex_probe")
    ap.add_argument("--vectors", default=DEFAULT_VECTORS)
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--vm", action="store_true",
                    help="run every pattern on the built-in matcher instead of RE2")
    ap.add_argument("ids", nargs="*", type=int)
    args = ap.parse_args()

    cases = json.load(open(args.vectors, encoding="utf-8"))["cases"]
    if args.ids:
        cases = [c for c in cases if c["id"] in args.ids]

    # The accepted trailing-comment patterns behave like their pattern
    # without the comment; compare against that on a few texts.
    comment_texts = ["", "a", "ba", "xax", "a # trailing comment"]

    jobs = []
    for c in cases:
        texts = [expand(r["text"]) for r in c["results"]]
        if c["mode"] == "error" and c["pattern"].startswith("(?x)a") and "#" in c["pattern"] \
                and "(" not in c["pattern"][4:]:
            texts = comment_texts
            jobs.append((c["pattern"], texts))
            jobs.append(("a", texts))
        else:
            jobs.append((c["pattern"], texts))
    results = run_probe(args.probe, jobs, vm=args.vm)

    passed = failed = 0
    version_failures = []
    deviations = []
    ri = 0
    for c in cases:
        got = results[ri]
        ri += 1
        problems = []
        bad_texts = []
        note = c.get("deviation")
        pat = c["pattern"]
        if c["mode"] == "error" and pat.startswith("(?x)a") and "#" in pat and "(" not in pat[4:]:
            # A trailing verbose comment ends with the pattern: accepted,
            # matching like "a".
            ref = results[ri]
            ri += 1
            deviations.append(c["id"])
            if got["mode"] == "error":
                problems.append("expected the trailing comment to be accepted: " + got["error"])
            elif got["results"] != ref["results"]:
                problems.append("does not match like 'a'")
        elif note and "unbalanced" in note:
            deviations.append(c["id"])
            if got["mode"] != "error":
                problems.append("unbalanced pattern must be rejected")
            elif not got["error"].startswith("regex parse error:"):
                problems.append("error text: " + got["error"])
        else:
            if got["mode"] != c["mode"]:
                problems.append("mode %s, expected %s (%s)" % (got["mode"], c["mode"], got.get("error", "")))
            elif c["mode"] == "error":
                if not got["error"].startswith("regex parse error:"):
                    problems.append("error text: " + got["error"])
            else:
                for r, g in zip(c["results"], got["results"]):
                    text = expand(r["text"])
                    for key in ("anchored", "scan", "count"):
                        if r[key] != g[key]:
                            bad_texts.append(text)
                            problems.append("text %r: %s got %s expected %s" % (
                                text[:60], key, str(g[key])[:200], str(r[key])[:200]))
        if problems:
            failed += 1
            newer = unassigned_chars(pat + "".join(bad_texts))
            tag = ""
            if newer:
                tag = " [failing text has characters newer than the local UCD: %s]" % ", ".join(
                    "U+%04X" % ord(ch) for ch in newer)
                version_failures.append(c["id"])
            print("FAIL %d %r%s" % (c["id"], pat[:80], tag))
            for p in problems[:6]:
                print("    " + p)
        else:
            passed += 1
            if args.verbose:
                print("ok   %d %r (%s, %s)" % (c["id"], pat[:60], got["mode"], got.get("engine", "-")))
    print("deviation cases checked by their notes: %s" % deviations)
    if version_failures:
        print("failures on texts with characters newer than the local UCD: %s" % version_failures)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
