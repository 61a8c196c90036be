#!/bin/sh
# Times a whole-disc round trip on the bench disc (skyrune-bench-disc, about
# 150 archives, 300 MB): the extractor's run, then skyrune-insert putting
# every picture back unchanged (a folder source, so that the run is the walk,
# the reading of the pictures and the comparison, with nothing to write).
# Several rounds in turns; the median of each and the ratio of the round trip
# (extract + insert) to the extractor alone, which the target puts at 2 or
# less. Also checks that the insert changed nothing.
#
# Run by hand, never in CI: it needs about 1 GB of disk.
#   bench/round_trip.sh [build folder] [rounds] [format]   (defaults: build-bench, 3, bmp)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-3}
format=${3:-bmp}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract skyrune-insert skyrune-bench-disc >/dev/null
work="$(cd "$build" && pwd)/round-trip"
mkdir -p "$work"
if [ ! -d "$work/disc/IMAGE" ]; then
  "$build/bench/skyrune-bench-disc" "$work/disc"
fi

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }

: > "$work/extract.times"
: > "$work/insert.times"
round=1
while [ "$round" -le "$rounds" ]; do
  rm -rf "$work/pictures" "$work/patched" && sync
  start=$(now)
  "$build/skyrune-extract" "$work/disc" -f "$format" -o "$work/pictures" >/dev/null 2>&1 || true
  middle=$(now)
  "$build/skyrune-insert" "$work/disc" "$work/pictures" -o "$work/patched" >"$work/insert.log" 2>&1 || true
  end=$(now)
  seconds "$start" "$middle" >> "$work/extract.times"
  seconds "$middle" "$end" >> "$work/insert.times"
  if [ -n "$(find "$work/patched" -type f)" ] || grep -q '^changed' "$work/insert.log"; then
    echo "the unchanged pictures changed the disc" >&2
    exit 1
  fi
  round=$((round + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
extract=$(median < "$work/extract.times")
insert=$(median < "$work/insert.times")
pictures=$(find "$work/pictures" -type f | wc -l)
echo "bench disc, $pictures $format pictures, median of $rounds rounds:"
echo "  extract        ${extract} s"
echo "  insert         ${insert} s (unchanged: $(grep -c '^unchanged' "$work/insert.log") pictures)"
awk -v e="$extract" -v i="$insert" 'BEGIN { printf "  round trip     %.3f s = %.2f x the extractor (target: 2 or less)\n", e + i, (e + i) / e }'
