#!/usr/bin/env python3
"""Reads Google Benchmark JSON output of bench/store_bench and prints Markdown tables:

- times: per operation and size, each implementation's time, kestrow's time per item, and the
  ratio of kestrow's time to each peer's (kestrow / peer: at most 1 means kestrow is at least as
  fast); the last column is kestrow's time per item against its time per item at the smallest
  size (1 means flat);
- memory: heap bytes per item (the peak while the items are added), and kestrow's against
  std::unordered_map's;
- small collections: the heap of an empty collection, of one with one keyed item, and of 10,000
  collections of five keyed items.

    tools/bench_ratios.py run.json [earlier.json]

With a second file, kestrow's times from it are shown beside the first file's, with their ratio
(first / second), to compare two builds. Run with --benchmark_repetitions, the medians are used.
"""
import json
import sys

# multi_index_random (random_access + hashed_unique) stands beside the rows by position.
PEERS = ["multi_index", "multi_index_random", "tsl"]


def load(path):
    with open(path) as f:
        data = json.load(f)
    times, items, counters = {}, {}, {}
    # With repetitions, the medians stand for the runs.
    medians = any(b.get("aggregate_name") == "median" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        if medians and b.get("aggregate_name") != "median" and b.get("repetitions", 1) > 1:
            continue
        if not medians and b.get("run_type") == "aggregate":
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        parts = (b["run_name"] if "run_name" in b else b["name"]).split("/")
        # Only rows named <operation>/<implementation>/<N>: the pattern rows (Like/kestrow/<name>)
        # have no size to set beside another's.
        if len(parts) < 3 or not parts[2].isdigit():
            continue
        op, impl, n = parts[:3]
        key = (op, int(n), impl)
        counters[key] = b
        times[key] = b["real_time"]
        # Items handled per iteration: items_per_second * time per iteration (in seconds).
        if "items_per_second" in b:
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            items[key] = b["items_per_second"] * b["real_time"] * scale
    return times, items, counters


def fmt(v, digits=3):
    return "-" if v is None else f"{v:.{digits}g}"


def ratio(a, b):
    return "-" if a is None or b is None or b == 0 else f"{a / b:.2f}"


def time_table(times, items, other):
    ops = sorted({(op, n) for op, n, _ in times if not op.startswith("Bytes")})
    head = "| operation | N | kestrow (ms) | " + " | ".join(f"{p} (ms)" for p in PEERS)
    head += " | kestrow ns/item | " + " | ".join(f"kestrow / {p}" for p in PEERS) + " | per item vs smallest N |"
    if other:
        head += " earlier kestrow (ms) | this / earlier |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    smallest = {}
    for op, n in ops:
        k = times.get((op, n, "kestrow"))
        count = items.get((op, n, "kestrow"))
        per_item = None if k is None or not count else k * 1e6 / count
        if per_item is not None and op not in smallest:
            smallest[op] = per_item
        row = f"| {op} | {n} | {fmt(k)} | " + " | ".join(fmt(times.get((op, n, p))) for p in PEERS)
        row += f" | {fmt(per_item)} | " + " | ".join(ratio(k, times.get((op, n, p))) for p in PEERS)
        row += f" | {ratio(per_item, smallest.get(op))} |"
        if other:
            e = other.get((op, n, "kestrow"))
            row += f" {fmt(e)} | {ratio(k, e)} |"
        print(row)


def memory_tables(counters):
    impls = ["kestrow", "multi_index", "tsl", "unordered_map"]
    sizes = sorted({n for op, n, _ in counters if op == "Bytes"})
    if sizes:
        print()
        head = "| N | " + " | ".join(f"{i} bytes/item" for i in impls) + " | kestrow / unordered_map |"
        print(head)
        print("|" + "---|" * (head.count("|") - 1))
        for n in sizes:
            per = {i: counters.get(("Bytes", n, i), {}).get("bytes_per_item") for i in impls}
            print(f"| {n} | " + " | ".join(fmt(per[i], 4) for i in impls)
                  + f" | {ratio(per['kestrow'], per['unordered_map'])} |")
    small = [b for (op, _, _), b in counters.items() if op == "BytesSmall"]
    if small:
        b = small[0]
        print()
        print("| empty collection (bytes beyond the object) | one keyed item (bytes) "
              "| 10,000 collections of 5 keyed items (MB) | the object (bytes) |")
        print("|---|---|---|---|")
        print(f"| {fmt(b.get('empty_bytes'), 6)} | {fmt(b.get('one_key_bytes'), 6)} "
              f"| {fmt(b.get('10000x5_megabytes'), 4)} | {fmt(b.get('object_bytes'), 6)} |")


def main():
    times, items, counters = load(sys.argv[1])
    other = load(sys.argv[2])[0] if len(sys.argv) > 2 else {}
    time_table(times, items, other)
    memory_tables(counters)


if __name__ == "__main__":
    main()
