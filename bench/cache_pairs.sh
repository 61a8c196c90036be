#!/bin/sh
# Times the program against another build of it from the page cache, in
# alternating pairs (this build first in odd pairs, the other first in even
# ones, so that a drift of the machine falls on both), each run pinned to the
# same cores with taskset, on the bench disc (skyrune-bench-disc) and on the
# demo disc (skyrune-demo-disc), both as folders. Prints every pair's ratio
# (this build / the other), then per disc the median and the spread of the
# ratios and the median seconds of each build.
#
# Run by hand, never in CI: it needs about 1 GB of disk.
#   bench/cache_pairs.sh OTHER [build folder] [pairs]   (defaults: build-bench, 15)
# OTHER is the other build's skyrune-extract. SKYRUNE_CORES=LIST are the
# cores to pin to (default 13); SKYRUNE_JOBS=N the -j of both (default 1);
# SKYRUNE_TOOL=PATH times another build in place of this one.
set -eu
cd "$(dirname "$0")/.."
other=$1
build=${2:-build-bench}
pairs=${3:-15}
cores=${SKYRUNE_CORES:-13}
jobs=${SKYRUNE_JOBS:-1}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target skyrune-extract skyrune-bench-disc skyrune-demo-disc >/dev/null
tool=${SKYRUNE_TOOL:-"$(cd "$build" && pwd)/skyrune-extract"}
work="$(cd "$build" && pwd)/cache-pairs"
mkdir -p "$work"
[ -d "$work/bench/IMAGE" ] || "$build/bench/skyrune-bench-disc" "$work/bench" >/dev/null
[ -d "$work/demo/IMAGE" ] || "$build/skyrune-demo-disc" "$work/demo" >/dev/null

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one run of PROGRAM on DISC.
run() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  start=$(now)
  taskset -c "$cores" "$1" "$2" -o "$work/out" -j "$jobs" >"$work/log" 2>&1 || true
  end=$(now)
  echo "$start $end" | awk '{ printf "%.4f", ($2 - $1) / 1e9 }'
}

echo "pairs from the page cache, -j $jobs, taskset -c $cores; program $tool; other $other"
for disc in bench demo; do
  at="$work/$disc"
  run "$tool" "$at" >/dev/null # fills the page cache
  run "$other" "$at" >/dev/null
  : >"$work/pairs"
  pair=1
  while [ "$pair" -le "$pairs" ]; do
    if [ $((pair % 2)) = 1 ]; then
      t=$(run "$tool" "$at")
      o=$(run "$other" "$at")
    else
      o=$(run "$other" "$at")
      t=$(run "$tool" "$at")
    fi
    echo "$t $o" >>"$work/pairs"
    echo "$disc $pair $t $o" | awk '{ printf "%-6s pair %2d  %8s s  %8s s  %6.3f\n", $1, $2, $3, $4, $3 / $4 }'
    pair=$((pair + 1))
  done
  ratio=$(awk '{ print $1 / $2 }' "$work/pairs" | median)
  low=$(awk '{ print $1 / $2 }' "$work/pairs" | sort -n | head -1)
  high=$(awk '{ print $1 / $2 }' "$work/pairs" | sort -n | tail -1)
  t=$(awk '{ print $1 }' "$work/pairs" | median)
  o=$(awk '{ print $2 }' "$work/pairs" | median)
  printf '%-6s median %s s against %s s; ratio median %.3f, spread %.3f-%.3f over %d pairs\n' \
    "$disc" "$t" "$o" "$ratio" "$low" "$high" "$pairs"
done
