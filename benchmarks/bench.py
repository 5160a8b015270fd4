"""Speed of tessaline against the fastest standard-library way to do the same work.

Each case times tessaline and a baseline in the same process (best of N runs)
and reports both times, their ratio (baseline / tessaline: above 1 means
tessaline is faster), the throughput and the target ratio it is held to.

    python benchmarks/bench.py            # full sizes (tens of MB, a million items)
    python benchmarks/bench.py --quick    # small sizes, for a smoke run
    python benchmarks/bench.py --json out.json --filter Word

Cases live in benchmarks/cases_*.py; each module defines CASES, a list of
Case objects built by functions that receive the shared Data.
"""

from __future__ import annotations

import argparse
import dataclasses
import importlib
import json
import pathlib
import random
import sys
import time
from typing import Callable

HERE = pathlib.Path(__file__).resolve().parent


@dataclasses.dataclass
class Case:
    name: str
    ours: Callable[[], object]
    baseline: Callable[[], object]
    nbytes: int = 0          # bytes processed, for MB/s (0: not shown)
    target: float = 0.0      # required ratio baseline/ours (0: none)
    check: bool = True       # compare the two results with ==


class Data:
    """Deterministic inputs shared by the cases, built lazily."""

    def __init__(self, scale: float, seed: int = 1234):
        self.scale = scale
        self.rng = random.Random(seed)
        self._cache: dict[str, object] = {}

    def size(self, full: int) -> int:
        return max(1, int(full * self.scale))

    def cached(self, key: str, make: Callable[[], object]):
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def mixed_text(self, mb: int = 32) -> str:
        """Words, digits, punctuation and whitespace, like log or prose text."""
        def make():
            rng = random.Random(42)
            vocab = ["the", "parser", "error", "value", "count", "x", "Data", "INFO",
                     "if", "else", "return", "while", "alpha", "Beta", "gamma_1"]
            parts = []
            total = 0
            target = self.size(mb * 1_000_000)
            while total < target:
                r = rng.random()
                if r < 0.55:
                    w = rng.choice(vocab)
                elif r < 0.75:
                    w = str(rng.randrange(0, 100000))
                elif r < 0.85:
                    w = rng.choice([",", ".", ";", "(", ")", "=", "-", "+", ":"])
                else:
                    w = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(1, 12)))
                sep = "\n" if rng.random() < 0.08 else " "
                parts.append(w + sep)
                total += len(w) + 1
            return "".join(parts)
        return self.cached(f"mixed{mb}", make)

    def distinct_strings(self, n: int = 1_000_000, kind: str = "word") -> list[str]:
        """n distinct short str objects (not interned copies of each other)."""
        def make():
            rng = random.Random(7)
            count = self.size(n)
            out = []
            letters = "abcdefghijklmnopqrstuvwxyz"
            for i in range(count):
                if kind == "word":
                    s = "".join(rng.choice(letters) for _ in range(rng.randrange(3, 10))) + str(i)
                elif kind == "number":
                    s = str(rng.randrange(0, 10**9)) + ("" if rng.random() < 0.8 else "x")
                else:
                    s = kind.format(i=i)
                out.append(s)
            return out
        return self.cached(f"distinct-{n}-{kind}", make)


def best_of(fn: Callable[[], object], repeat: int) -> tuple[float, object]:
    best = float("inf")
    result = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        dt = time.perf_counter() - t0
        best = min(best, dt)
    return best, result


def load_cases(data: Data) -> list[Case]:
    sys.path.insert(0, str(HERE))
    cases: list[Case] = []
    for path in sorted(HERE.glob("cases_*.py")):
        mod = importlib.import_module(path.stem)
        cases.extend(mod.cases(data))
    return cases


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="small inputs, one repeat")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--filter", default="", help="only cases whose name contains this")
    ap.add_argument("--json", help="write the results to this file")
    args = ap.parse_args(argv)

    data = Data(scale=0.01 if args.quick else 1.0)
    repeat = 1 if args.quick else args.repeat
    rows = []
    header = f"{'case':58} {'ours ms':>10} {'base ms':>10} {'ratio':>7} {'target':>7} {'MB/s':>8}  ok"
    print(header)
    print("-" * len(header))
    for case in load_cases(data):
        if args.filter and args.filter not in case.name:
            continue
        t_ours, r_ours = best_of(case.ours, repeat)
        t_base, r_base = best_of(case.baseline, repeat)
        ratio = t_base / t_ours if t_ours > 0 else float("inf")
        same = (r_ours == r_base) if case.check else None
        mbs = case.nbytes / t_ours / 1e6 if case.nbytes and t_ours > 0 else 0.0
        ok = "" if not case.target else ("yes" if ratio >= case.target else "NO")
        if same is False:
            ok += " (results differ!)"
        print(f"{case.name:58} {t_ours * 1e3:10.2f} {t_base * 1e3:10.2f} {ratio:7.2f} "
              f"{case.target or 0:7.1f} {mbs:8.0f}  {ok}")
        rows.append({"case": case.name, "ours_s": t_ours, "baseline_s": t_base, "ratio": ratio,
                     "target": case.target, "mb_per_s": mbs, "results_equal": same})
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(rows, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
