#!/usr/bin/env python3
"""Prints skyrune-bench's JSON results (--benchmark_out) as Markdown tables:
the median of the repetitions when there are several, else each run. The
steps timed beside a memcpy in one table, those that count items (the
workers' order) in another."""
import json
import sys


def gib(value):
    return f"{value / 2**30:.2f}"


def name_of(run):
    return run.get("run_name", run["name"]).replace("/manual_time", "")


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    rows = medians or runs
    beside = [r for r in rows if "memcpy_B/s" in r]
    counted = [r for r in rows if "memcpy_B/s" not in r and "items_per_second" in r]
    if beside:
        print("| benchmark | GiB/s | memcpy GiB/s | × memcpy |")
        print("|---|---:|---:|---:|")
        for r in beside:
            print(f"| {name_of(r)} | {gib(r['bytes_per_second'])} | {gib(r['memcpy_B/s'])} | {r['x_memcpy']:.2f} |")
    if beside and counted:
        print()
    if counted:
        print("| benchmark | ms | items/s |")
        print("|---|---:|---:|")
        for r in counted:
            ms = r["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[r["time_unit"]]
            print(f"| {name_of(r)} | {ms:.2f} | {r['items_per_second']:,.0f} |")


if __name__ == "__main__":
    main(sys.argv[1])
