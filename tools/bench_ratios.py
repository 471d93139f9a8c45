#!/usr/bin/env python3
"""Reads Google Benchmark JSON output of bench/store_bench and prints, per operation and size,
the time of each implementation and its ratio to kestrow's (peer time / kestrow time; above 1
means kestrow is faster).

    tools/bench_ratios.py default.json [tuned.json]

With a second file, kestrow's times come from it (HashSize tuned to N) and are shown beside the
default ones.
"""
import json
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        op, impl, n = b["name"].split("/")[:3]
        times[(op, int(n), impl)] = b["real_time"]
        if "per_step" in b:
            times[(op + " per step (ns)", int(n), impl)] = b["per_step"] * 1e9
    return times


def main():
    default = load(sys.argv[1])
    tuned = load(sys.argv[2]) if len(sys.argv) > 2 else {}
    keys = sorted({(op, n) for op, n, _ in default})
    head = "| operation | N | kestrow (ms) |"
    if tuned:
        head += " kestrow tuned (ms) |"
    head += " multi_index (ms) | tsl (ms) | multi_index / kestrow | tsl / kestrow |"
    if tuned:
        head += " multi_index / tuned | tsl / tuned |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for op, n in keys:
        k = default.get((op, n, "kestrow"))
        kt = tuned.get((op, n, "kestrow"))
        m = default.get((op, n, "multi_index"))
        t = default.get((op, n, "tsl"))

        def fmt(v):
            return "-" if v is None else f"{v:.3g}"

        def ratio(a, b):
            return "-" if a is None or b is None or b == 0 else f"{a / b:.2f}"

        row = f"| {op} | {n} | {fmt(k)} |"
        if tuned:
            row += f" {fmt(kt)} |"
        row += f" {fmt(m)} | {fmt(t)} | {ratio(m, k)} | {ratio(t, k)} |"
        if tuned:
            row += f" {ratio(m, kt)} | {ratio(t, kt)} |"
        print(row)


if __name__ == "__main__":
    main()
