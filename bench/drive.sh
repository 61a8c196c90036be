#!/bin/sh
# Times the whole program on the large disc of skyrune-bench-disc read
# through a simulated drive (tests/support/drive_fs.py: a seek of 20 ms
# whenever a read does not start near where the last ended, 100 MB/s of
# transfer, one read at a time), as an ISO 9660 image and as a folder, for
# -j 1, -j 2 and the default number of workers. Beside each run: the seeks
# the drive made, and its floor, read in each round through the same drive
# with its seeks: for -j 1 one sequential read of the archives' extents in
# the batch's order (the program's own, which it walks in on one thread),
# for more workers one in disc order. At the end, per run, the median ratio
# over the rounds.
#
# Run by hand, never in CI: it needs /dev/fuse, python3-fusepy, xorriso and
# about 1 GB of disk.
#   bench/drive.sh [build folder] [rounds]     (defaults: build-bench, 3)
# SKYRUNE_TOOL=PATH times another build of the program on the same drive.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-3}
view="$(pwd)/tests/support/drive_fs.py"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract skyrune-bench-disc >/dev/null
tool=${SKYRUNE_TOOL:-"$(cd "$build" && pwd)/skyrune-extract"}
work="$(cd "$build" && pwd)/drive"
mkdir -p "$work/image"
if [ ! -d "$work/disc/IMAGE" ]; then
  "$build/bench/skyrune-bench-disc" "$work/disc" >/dev/null
fi
if [ ! -f "$work/image/disc.iso" ]; then
  xorriso -report_about SORRY -outdev "stdio:$work/image/disc.iso" -map "$work/disc" / >/dev/null 2>&1
fi

now() { date +%s%N; }
seconds() { echo "$1 $2" | awk '{ printf "%.2f", ($2 - $1) / 1e9 }'; }
seeks_since() { tail -n +"$(($1 + 1))" "$work/log" | grep -c ' SEEK ' || true; }
lines() { wc -l <"$work/log"; }

mount_view() {
  mkdir -p "$work/mnt"
  : >"$work/log"
  /usr/bin/python3 "$view" --log "$work/log" "$1" "$work/mnt" >"$work/view.log" 2>&1 &
  view_pid=$!
  i=0
  while ! mountpoint -q "$work/mnt"; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && { echo "the drive view did not mount" >&2; exit 1; }
    sleep 0.1
  done
}
unmount_view() {
  fusermount -u "$work/mnt"
  wait "$view_pid" || true
  view_pid=
}
view_pid=
trap '[ -z "$view_pid" ] || fusermount -u "$work/mnt"' EXIT

# The archives' extents in disc order, "offset bytes path" per line: on the
# image from its records, on the folder the files in the view's own order.
extents_of_image() {
  xorriso -indev "$work/image/disc.iso" -find /IMAGE -type f -name '*.BIN' -exec report_lba 2>/dev/null |
    awk -F' *, *' -v at="$work/mnt/disc.iso" '/^File data lba:/ { print $2 * 2048, $4, at }' | sort -n
}
extents_of_folder() {
  (cd "$work/disc" && find IMAGE -type f -name '*.BIN' | LC_ALL=C sort -t/ -k1,1 -k2,2 -k3,3 -k4,4 |
    awk -v at="$work/mnt/" '{ print 0, -1, at $0 }')
}
# The archives' disc paths in the batch's order, as the program's records
# of a listing of the folder (not through the view) give them.
batch_order() {
  "$tool" "$work/disc" -l --json 2>/dev/null | sed -n 's/^{"type":"archive","archive":"\([^"]*\)".*/\1/p'
}
# The same extents in the batch's order.
batch_extents_of_image() {
  xorriso -indev "$work/image/disc.iso" -find /IMAGE -type f -name '*.BIN' -exec report_lba 2>/dev/null |
    awk -F' *, *' '/^File data lba:/ { gsub(/^.\/|.$/, "", $5); print $5, $2 * 2048, $4 }' >"$work/lbas"
  batch_order | awk -v at="$work/mnt/disc.iso" -v lbas="$work/lbas" '
    BEGIN { while ((getline line < lbas) > 0) { split(line, f, " "); where[f[1]] = f[2] " " f[3] } }
    { print where[$0], at }'
}
batch_extents_of_folder() { batch_order | awk -v at="$work/mnt/" '{ print 0, -1, at $0 }'; }

# One sequential read of the extents through the view, 1 MiB per request,
# by one process (a process per archive would cost more than the reads).
read_floor() {
  /usr/bin/python3 -c '
import os, sys
for line in sys.stdin:
    offset, size, path = line.split(None, 2)
    fd = os.open(path.strip(), os.O_RDONLY)
    offset, size = int(offset), int(size)
    end = offset + size if size >= 0 else os.fstat(fd).st_size
    while offset < end:
        got = os.pread(fd, min(1 << 20, end - offset), offset)
        if not got:
            break
        offset += len(got)
    os.close(fd)
' "$@"
}

# One run of the program on the view; prints "wall seeks".
run_tool() {
  rm -rf "$work/out" && mkdir "$work/out" && sync
  before=$(lines)
  start=$(now)
  # shellcheck disable=SC2086 # the -j option, or nothing for the default
  "$tool" "$1" -o "$work/out" $2 >"$work/program.log" 2>&1 || true
  end=$(now)
  echo "$(seconds "$start" "$end") $(seeks_since "$before")"
}

workers=$(nproc)
[ "$workers" -gt 8 ] && workers=8
# One sequential read of the extents given; prints "seconds seeks".
timed_floor() {
  before=$(lines)
  start=$(now)
  echo "$1" | read_floor
  end=$(now)
  echo "$(seconds "$start" "$end") $(seeks_since "$before")"
}

echo "simulated drive: seek 20 ms, 100 MB/s, one read at a time; program $tool"
echo "source  run                 round  wall_s  seeks  floor  floor_s  floor_seeks  ratio"
: >"$work/ratios"
for source in image folder; do
  if [ "$source" = image ]; then
    mount_view "$work/image"
    target="$work/mnt/disc.iso"
    on_disc=$(extents_of_image)
    in_batch=$(batch_extents_of_image)
  else
    mount_view "$work/disc"
    target="$work/mnt"
    on_disc=$(extents_of_folder)
    in_batch=$(batch_extents_of_folder)
  fi
  round=1
  while [ "$round" -le "$rounds" ]; do
    disc_floor=$(timed_floor "$on_disc")
    batch_floor=$(timed_floor "$in_batch")
    for jobs in "-j 1" "-j 2" ""; do
      set -- $(run_tool "$target" "$jobs")
      if [ "$jobs" = "-j 1" ]; then set -- "$@" batch $batch_floor; else set -- "$@" disc $disc_floor; fi
      name=${jobs:-"-j $workers (default)"}
      ratio=$(echo "$1 $4" | awk '{ printf "%.3f", $1 / $2 }')
      printf '%-7s %-18s %5s %7s %6s %6s %8s %12s %6s\n' "$source" "$name" "$round" "$1" "$2" "$3" "$4" "$5" "$ratio"
      echo "$source|$name|$ratio" >>"$work/ratios"
    done
    round=$((round + 1))
  done
  unmount_view
done
echo "median ratio over $rounds rounds:"
for source in image folder; do
  for name in "-j 1" "-j 2" "-j $workers (default)"; do
    m=$(grep -F "$source|$name|" "$work/ratios" | cut -d'|' -f3 | sort -n |
      awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    printf '%-7s %-18s %s\n' "$source" "$name" "$m"
  done
done
