#!/usr/bin/python3
"""Charts the per-item cost of the collection against the number of items, on log scales:
CKestrow beside the script host's dictionary (from scripts/bench-scripts' CSV) and, natively,
kestrow beside its C++ peers (from bench/store_bench's JSON). Also prints the tables in Markdown:
the per-item costs, CKestrow against the dictionary member a script would use in its place, and
with --calls the single calls of scripts/bench-scripts --calls (beside an earlier run's with
--calls-before).

    tools/bench_chart.py [--scripts scripts.csv] [--store store.json]
                         [--calls calls.csv [--calls-before calls.csv]] [-o chart.png]

Needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import csv
import json
import math
from collections import defaultdict

OPERATIONS = ["Add", "ItemByKey", "ItemByPosition", "ForEach", "RemoveByKey"]
# Calls at random positions (their items are calls): each beside CKestrow's own keyed read.
POSITIONAL = ["IndexOfKey", "ItemByPositionRandom", "AddBeforePositionRandom"]
STORE_OPERATIONS = ["Add", "ItemByKey", "RemoveByKey", "ExistsMissing", "ItemByPositionSequential", "EnumWalk"]
# Rows of a sample of calls (per_step): ns per call, beside the peers that keep their order in an array.
STORE_POSITIONAL = ["IndexOfKey", "ItemByPositionRandom", "AddBeforePositionRandom", "RemoveByPositionRandom",
                    "MoveToPositionRandom"]
POSITIONAL_PEERS = ["multi_index_random", "tsl"]
TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def read_scripts(path):
    """{(operation, implementation): {n: (us per item, stopped)}}"""
    rows = defaultdict(dict)
    with open(path) as f:
        for r in csv.DictReader(f):
            items = int(r["items"])
            if items == 0:
                continue
            per_item = float(r["seconds"]) / items * 1e6
            rows[(r["operation"], r["implementation"])][int(r["n"])] = (per_item, r["stopped"].strip() == "True")
    return rows


def read_store(path):
    """{(operation, implementation): {n: ns per item}}; of a run with repetitions, the medians"""
    with open(path) as f:
        data = json.load(f)
    rows = defaultdict(dict)
    # Run with --benchmark_repetitions, the medians stand for the runs.
    medians = any(b.get("aggregate_name") == "median" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        if "real_time" not in b:
            continue
        if b.get("run_type") == "aggregate":
            if not medians or b.get("aggregate_name") != "median":
                continue
        elif medians and b.get("repetitions", 1) > 1:
            continue
        parts = b.get("run_name", b["name"]).split("/")
        if len(parts) < 3 or not parts[2].isdigit():
            continue
        op, impl, n = parts[0], parts[1], int(parts[2])
        seconds = b["real_time"] * TIME_UNITS.get(b.get("time_unit", "ns"), 1e-9)
        if "per_step" in b:
            rows[(op, impl)][n] = b["per_step"] * 1e9
        else:
            rows[(op, impl)][n] = seconds / n * 1e9
    return rows


def script_table(rows):
    sizes = sorted({n for v in rows.values() for n in v})
    bare = rows.get(("Keys", "bare"), {})
    out = ["| operation | N | CKestrow (µs/item) | dictionary (µs/item) | bare loop (µs/item) | CKestrow / dictionary |",
           "|---|---|---|---|---|---|"]
    for op in OPERATIONS + POSITIONAL:
        for n in sizes:
            k = rows.get((op, "CKestrow"), {}).get(n)
            d = rows.get((op, "Dictionary"), {}).get(n)
            b = bare.get(n)

            def fmt(v):
                if v is None:
                    return "-"
                return f"{v[0]:.3g}" + (" (stopped at 60 s)" if v[1] else "")

            if k is None and d is None:
                continue
            ratio = "-" if k is None or d is None or d[0] == 0 else f"{k[0] / d[0]:.2f}"
            out.append(f"| {op} | {n:,} | {fmt(k)} | {fmt(d)} | {fmt(b)} | {ratio} |")
    return "\n".join(out)


# CKestrow's operation and the dictionary's a script uses for the same work: reading by position
# from the dictionary (Items()(i)) is quadratic, so a keyed read d(key) stands in for it.
GOALS = [("Add", "Add"), ("ItemByKey", "ItemByKey"), ("ItemByPosition", "ItemByKey"), ("RemoveByKey", "RemoveByKey")]


def goal_table(rows):
    sizes = sorted({n for v in rows.values() for n in v})
    if not sizes:
        return ""
    head = "| CKestrow | dictionary | " + " | ".join(f"{n:,}" for n in sizes)
    head += f" | CKestrow per item at {sizes[-1]:,} / at {sizes[0]:,} |"
    out = [head, "|" + "---|" * (head.count("|") - 1)]
    for op, peer in GOALS:
        k = rows.get((op, "CKestrow"), {})
        d = rows.get((peer, "Dictionary"), {})
        cells = []
        for n in sizes:
            if n not in k or n not in d or d[n][0] == 0:
                cells.append("-")
            else:
                cells.append(f"{k[n][0] / d[n][0]:.2f}")
        flat = "-" if sizes[0] not in k or sizes[-1] not in k else f"{k[sizes[-1]][0] / k[sizes[0]][0]:.2f}"
        out.append(f"| {op} | {peer} | " + " | ".join(cells) + f" | {flat} |")
    return "\n".join(out)


def positional_table(rows):
    """CKestrow's calls at random positions against its own keyed read, c(key), per call."""
    sizes = sorted({n for op in POSITIONAL for n in rows.get((op, "CKestrow"), {})})
    if not sizes:
        return ""
    keyed = rows.get(("ItemByKey", "CKestrow"), {})
    head = "| CKestrow call / c(key) | " + " | ".join(f"{n:,}" for n in sizes) + " |"
    out = [head, "|" + "---|" * (head.count("|") - 1)]
    for op in POSITIONAL:
        k = rows.get((op, "CKestrow"), {})
        cells = ["-" if n not in k or n not in keyed or keyed[n][0] == 0 else f"{k[n][0] / keyed[n][0]:.2f}"
                 for n in sizes]
        out.append(f"| {op} | " + " | ".join(cells) + " |")
    return "\n".join(out)


def read_calls(path):
    """{(call, implementation): µs per call}, in the file's order."""
    rows = {}
    with open(path) as f:
        for r in csv.DictReader(f):
            rows[(r["call"], r["implementation"])] = float(r["seconds"]) / int(r["calls"]) * 1e6
    return rows


def calls_table(after, before):
    bare = after.get(("empty loop", "bare"), 0.0)
    head = "| call | collection | µs per call | less the empty loop |"
    if before:
        bare_before = before.get(("empty loop", "bare"), 0.0)
        head += " before (µs per call) | before, less the empty loop | after / before (less the loop) |"
    out = [head, "|" + "---|" * (head.count("|") - 1)]
    for (call, impl), us in after.items():
        row = f"| `{call}` | {impl} | {us:.2f} | {us - bare:.2f} |"
        if before:
            b = before.get((call, impl))
            if b is None:
                row += " - | - | - |"
            else:
                net, net_before = us - bare, b - bare_before
                r = "-" if impl == "bare" or net_before <= 0 else f"{net / net_before:.2f}"
                row += f" {b:.2f} | {net_before:.2f} | {r} |"
        out.append(row)
    return "\n".join(out)


def store_table(rows):
    sizes = sorted({n for v in rows.values() for n in v})
    out = ["| operation | N | kestrow (ns/item) | multi_index (ns/item) | tsl (ns/item) | kestrow / multi_index | kestrow / tsl |",
           "|---|---|---|---|---|---|---|"]
    for op in STORE_OPERATIONS:
        for n in sizes:
            k = rows.get((op, "kestrow"), {}).get(n)
            m = rows.get((op, "multi_index"), {}).get(n)
            t = rows.get((op, "tsl"), {}).get(n)
            if k is None:
                continue

            def fmt(v):
                return "-" if v is None else f"{v:.3g}"

            def ratio(a, b):
                return "-" if a is None or b is None or b == 0 else f"{a / b:.2f}"

            out.append(f"| {op} | {n:,} | {fmt(k)} | {fmt(m)} | {fmt(t)} | {ratio(k, m)} | {ratio(k, t)} |")
    return "\n".join(out)


def store_positional_table(rows):
    sizes = sorted({n for op in STORE_POSITIONAL for n in rows.get((op, "kestrow"), {})})
    head = "| operation | N | kestrow (ns/call) | " + " | ".join(f"{p} (ns/call)" for p in POSITIONAL_PEERS)
    head += " | " + " | ".join(f"kestrow / {p}" for p in POSITIONAL_PEERS) + " |"
    out = [head, "|" + "---|" * (head.count("|") - 1)]
    for op in STORE_POSITIONAL:
        for n in sizes:
            k = rows.get((op, "kestrow"), {}).get(n)
            if k is None:
                continue
            peers = [rows.get((op, p), {}).get(n) for p in POSITIONAL_PEERS]
            cells = ["-" if v is None else f"{v:.3g}" for v in peers]
            ratios = ["-" if v is None or v == 0 else f"{k / v:.2f}" for v in peers]
            out.append(f"| {op} | {n:,} | {k:.3g} | " + " | ".join(cells) + " | " + " | ".join(ratios) + " |")
    return "\n".join(out)


def calls_panel(ax, after, before):
    """Horizontal bars: µs per call less the empty loop, this run's beside the earlier one's."""
    bare = after.get(("empty loop", "bare"), 0.0)
    bare_before = before.get(("empty loop", "bare"), 0.0)
    calls = [k for k in after if k[1] != "bare"]
    ys = list(range(len(calls)))
    height = 0.4 if before else 0.8
    colors = ["tab:blue" if impl == "CKestrow" else "tab:orange" for _, impl in calls]
    ax.barh([y - (height / 2 if before else 0) for y in ys], [after[k] - bare for k in calls], height=height,
            color=colors, label="now")
    if before:
        ax.barh([y + height / 2 for y in ys], [before.get(k, bare_before) - bare_before for k in calls], height=height,
                color=colors, alpha=0.35, label="before")
    ax.set_yticks(ys)
    ax.set_yticklabels([c for c, _ in calls], fontsize=7)
    ax.invert_yaxis()
    ax.set_title("VBScript: one call, less the empty loop")
    ax.set_xlabel("µs per call")
    ax.grid(True, axis="x", alpha=0.3)
    if before:
        ax.legend(fontsize=7)


def chart(scripts, store, path, calls=None, calls_before=None):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels = [op for op in OPERATIONS + POSITIONAL if scripts and ((op, "CKestrow") in scripts)]
    native = [op for op in STORE_OPERATIONS + STORE_POSITIONAL if store and (op, "kestrow") in store]
    count = len(panels) + len(native) + (1 if calls else 0)
    cols = 3
    rows = max(1, math.ceil(count / cols))
    fig, axes = plt.subplots(rows, cols, figsize=(5 * cols, 3.6 * rows), squeeze=False)
    index = 0
    styles = {"CKestrow": ("tab:blue", "o"), "Dictionary": ("tab:orange", "s"), "bare": ("tab:gray", "."),
              "kestrow": ("tab:blue", "o"), "multi_index": ("tab:green", "^"), "tsl": ("tab:red", "v"),
              "multi_index_random": ("tab:olive", "^")}
    for op in panels:
        ax = axes[index // cols][index % cols]
        index += 1
        for impl in ["CKestrow", "Dictionary"]:
            series = scripts.get((op, impl), {})
            if not series:
                continue
            ns = sorted(series)
            color, marker = styles[impl]
            ax.plot(ns, [series[n][0] for n in ns], marker=marker, color=color,
                    label="Scripting.Dictionary" if impl == "Dictionary" else impl)
            for n in ns:
                if series[n][1]:
                    ax.annotate("60 s limit", (n, series[n][0]), fontsize=7, xytext=(3, 3), textcoords="offset points")
        keyed = scripts.get(("ItemByKey", "CKestrow"), {}) if op in POSITIONAL else {}
        if keyed:
            ns = sorted(keyed)
            ax.plot(ns, [keyed[n][0] for n in ns], linestyle=":", color="tab:blue", label="CKestrow c(key)")
        bare = scripts.get(("Keys", "bare"), {})
        if bare:
            ns = sorted(bare)
            ax.plot(ns, [bare[n][0] for n in ns], linestyle="--", color="tab:gray", label="bare loop")
        ax.set_title(f"VBScript: {op}")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("items")
        ax.set_ylabel("µs per call" if op in POSITIONAL else "µs per item")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    for op in native:
        ax = axes[index // cols][index % cols]
        index += 1
        for impl in ["kestrow"] + (POSITIONAL_PEERS if op in STORE_POSITIONAL else ["multi_index", "tsl"]):
            series = store.get((op, impl), {})
            if not series:
                continue
            ns = sorted(series)
            color, marker = styles[impl]
            ax.plot(ns, [series[n] for n in ns], marker=marker, color=color, label=impl)
        ax.set_title(f"C++: {op}")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("items")
        ax.set_ylabel("ns per call" if op in STORE_POSITIONAL else "ns per item")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    if calls:
        calls_panel(axes[index // cols][index % cols], calls, calls_before or {})
        index += 1
    while index < rows * cols:
        axes[index // cols][index % cols].axis("off")
        index += 1
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scripts", help="CSV written by scripts/bench-scripts")
    parser.add_argument("--store", help="JSON written by bench/store_bench --benchmark_format=json")
    parser.add_argument("--calls", help="CSV written by scripts/bench-scripts --calls")
    parser.add_argument("--calls-before", help="an earlier run's CSV of scripts/bench-scripts --calls")
    parser.add_argument("-o", "--output", help="PNG chart to write")
    args = parser.parse_args()
    scripts = read_scripts(args.scripts) if args.scripts else {}
    store = read_store(args.store) if args.store else {}
    calls = read_calls(args.calls) if args.calls else {}
    calls_before = read_calls(args.calls_before) if args.calls_before else {}
    if calls:
        print(calls_table(calls, calls_before))
        print()
    if scripts:
        print(script_table(scripts))
        print()
        print(goal_table(scripts))
        print()
        if positional_table(scripts):
            print(positional_table(scripts))
            print()
    if store:
        print(store_table(store))
        if any((op, "kestrow") in store for op in STORE_POSITIONAL):
            print()
            print(store_positional_table(store))
    if args.output:
        chart(scripts, store, args.output, calls, calls_before)


if __name__ == "__main__":
    main()
