#!/bin/sh
# Times the whole program on a large disc (about 150 archives, 300 MB, from
# skyrune-bench-disc) against the raw I/O of the same bytes: reading every
# archive with cat and writing as many bytes as the pictures take, in blocks
# of 1 MiB with dd (head -c writes 8 KiB at a time, which on this kind of
# machine takes twice as long and would flatter the program).
# The two run in turns, several rounds, and the ratio is taken per round, so
# that it holds while the machine is busy. Also reports the program's peak
# resident memory beside its budget: the largest archive plus the largest
# picture plus 16 MiB.
#
# Run by hand, never in CI: it needs about 1 GB of disk.
#   bench/e2e.sh [build folder] [rounds]     (defaults: build-bench, 5)
# SKYRUNE_JOBS=N runs the program with -j N (default: its own default);
# SKYRUNE_TOOL=PATH times another build of the program on the same disc;
# SKYRUNE_BASELINE=PATH also times that build in every round, in turn with
# the program, and prints the median ratio of the two; SKYRUNE_IMAGE=1 maps
# drive e: to an ISO 9660 image of the disc (made with xorriso) instead of
# its folder.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract skyrune-bench-disc >/dev/null
tool=${SKYRUNE_TOOL:-"$(cd "$build" && pwd)/skyrune-extract"}
jobs=${SKYRUNE_JOBS:-}
jobs_args=${jobs:+-j $jobs}
work="$(cd "$build" && pwd)/e2e"
mkdir -p "$work"
if [ ! -d "$work/disc/IMAGE" ]; then
  "$build/bench/skyrune-bench-disc" "$work/disc"
fi
baseline=${SKYRUNE_BASELINE:-}
rm -rf "$work/wine"
mkdir -p "$work/wine/dosdevices"
if [ -n "${SKYRUNE_IMAGE:-}" ]; then
  [ -f "$work/disc.iso" ] || xorriso -report_about SORRY -outdev "stdio:$work/disc.iso" -map "$work/disc" / >/dev/null 2>&1
  ln -s ../../disc.iso "$work/wine/dosdevices/e:"
else
  ln -s ../../disc "$work/wine/dosdevices/e:"
fi
archives=$(find "$work/disc/IMAGE" -type f -name '*.BIN' | sort)

now() { date +%s%N; }
bytes_of() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
largest_of() { find "$@" -type f -printf '%s\n' | sort -n | tail -1; }

# Seconds of one run of the program; its peak memory (KiB) lands in $work/rss.
# run_tool PROGRAM runs that build instead.
run_tool() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  start=$(now)
  (cd "$work/out" && echo e | WINEPREFIX="$work/wine" /usr/bin/time -f %M -o "$work/rss" "${1:-$tool}" $jobs_args >"$work/log")
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f", ($2 - $1) / 1e9 }'
}

# Seconds of reading every archive and writing $out_bytes bytes.
run_raw() {
  rm -rf "$work/raw" && mkdir "$work/raw" && sync
  start=$(now)
  # shellcheck disable=SC2086 # one argument per archive
  cat $archives >/dev/null
  dd if=/dev/zero of="$work/raw/pictures" bs=1M count="$out_bytes" iflag=count_bytes status=none
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f", ($2 - $1) / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A first run of each fills the page cache and counts the pictures' bytes.
run_tool >/dev/null
pictures=$(grep -c '^done > ' "$work/log")
out_bytes=$(bytes_of "$work/out")
largest_picture=$(largest_of "$work/out")
run_raw >/dev/null

in_bytes=$(bytes_of "$work/disc/IMAGE")
largest_archive=$(largest_of "$work/disc/IMAGE")
echo "disc: $(echo "$archives" | wc -l) archives, $in_bytes bytes; $pictures pictures, $out_bytes bytes"
echo "round  program_s  raw_io_s  ratio  peak_KiB"
: >"$work/rounds"
[ -n "$baseline" ] && echo "each round also: baseline_s  x_baseline ($baseline)"
round=1
while [ "$round" -le "$rounds" ]; do
  t=$(run_tool)
  rss=$(cat "$work/rss")
  r=$(run_raw)
  b=$t
  [ -n "$baseline" ] && b=$(run_tool "$baseline")
  echo "$round $t $r $rss $b" | awk -v base="$baseline" '{
    printf "%5d  %9s  %8s  %5.2f  %8d", $1, $2, $3, $2 / $3, $4
    if (base != "") printf "  %10s  %10.2f", $5, $2 / $5
    printf "\n" }'
  echo "$t $r $rss $b" >>"$work/rounds"
  round=$((round + 1))
done

ratio=$(awk '{ print $1 / $2 }' "$work/rounds" | median)
program=$(awk '{ print $1 }' "$work/rounds" | median)
raw=$(awk '{ print $2 }' "$work/rounds" | median)
peak=$(awk '$3 > m { m = $3 } END { print m }' "$work/rounds")
workers=${jobs:-$(nproc)}
[ "$workers" -gt 8 ] && [ -z "$jobs" ] && workers=8
budget=$(( workers * (largest_archive + largest_picture) / 1024 + 16384 ))
echo "median: program ${program} s, raw I/O ${raw} s, ratio $(printf '%.2f' "$ratio") (target 1.5)"
if [ -n "$baseline" ]; then
  against=$(awk '{ print $1 / $4 }' "$work/rounds" | median)
  base_median=$(awk '{ print $4 }' "$work/rounds" | median)
  echo "median: baseline ${base_median} s; program / baseline $(printf '%.3f' "$against")"
fi
echo "peak resident memory: ${peak} KiB; budget ${budget} KiB" \
  "($workers x (largest archive $largest_archive + largest picture $largest_picture bytes) + 16 MiB)"
