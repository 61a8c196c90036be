#!/usr/bin/env python3
"""Prints skyrune-bench's JSON results (--benchmark_out) as a Markdown table:
the median of the repetitions when there are several, else each run."""
import json
import sys


def gib(value):
    return f"{value / 2**30:.2f}"


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    print("| benchmark | GiB/s | memcpy GiB/s | × memcpy |")
    print("|---|---:|---:|---:|")
    for r in medians or runs:
        name = r.get("run_name", r["name"]).replace("/manual_time", "")
        print(f"| {name} | {gib(r['bytes_per_second'])} | {gib(r['memcpy_B/s'])} | {r['x_memcpy']:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1])
