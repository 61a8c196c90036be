#!/bin/sh
# Times the whole program on a disc whose IMAGE\ILLUST\I19 holds N small
# archives (N = 1,000, 10,000 and 50,000 by default), read once from the
# tree as a folder and once from an ISO 9660 image of the same tree. The
# image should stay within about 2 x the folder and grow linearly with N.
#
# Run by hand, never in CI (needs xorriso and about 200 MB of disk for the
# largest image).
#   bench/image_folders.sh [build folder] [counts...]   (defaults: build-bench, 1000 10000 50000)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
[ $# -gt 0 ] && shift
counts=${*:-1000 10000 50000}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract >/dev/null
tool="$(cd "$build" && pwd)/skyrune-extract"
work="$(cd "$build" && pwd)/image-folders"

now() { date +%s%N; }

# Seconds of one run of the program on drive e: mapped onto $1.
run_on() {
  rm -rf "$work/wine" "$work/out"
  mkdir -p "$work/wine/dosdevices" "$work/out"
  ln -s "$1" "$work/wine/dosdevices/e:"
  start=$(now)
  (cd "$work/out" && echo e | WINEPREFIX="$work/wine" "$tool" >"$work/log") || true  # passes without archives end in status 255
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f", ($2 - $1) / 1e9 }'
}

printf '%8s %10s %10s %8s\n' archives folder_s image_s image/folder
for n in $counts; do
  rm -rf "$work/tree" "$work/disc.iso"
  mkdir -p "$work/tree/IMAGE/ILLUST/I19"
  # Archives of a bare header (count 0): the run is all lookups and opens.
  head -c 128 /dev/zero >"$work/archive"
  (cd "$work/tree/IMAGE/ILLUST/I19" &&
    awk -v n="$n" 'BEGIN { d = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      for (i = 0; i < n; i++) { s = ""; v = i; for (k = 0; k < 4; k++) { s = substr(d, v % 36 + 1, 1) s; v = int(v / 36) }
        print "I" s ".BIN" } }' | xargs -n 1000 sh -c 'for f; do cp ../../../../archive "$f"; done' sh)
  xorriso -report_about SORRY -outdev "stdio:$work/disc.iso" -map "$work/tree" / 2>/dev/null
  folder=$(run_on "$work/tree")
  image=$(run_on "$work/disc.iso")
  echo "$n $folder $image" | awk '{ printf "%8d %10.3f %10.3f %8.2f\n", $1, $2, $3, $3 / $2 }'
done
rm -rf "$work"
