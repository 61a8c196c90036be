#!/bin/sh
# Peak resident memory of skyrune-insert on the bench disc (skyrune-bench-disc)
# served as an ISO image (xorriso), with every picture edited and with one
# picture edited: -o PATCHED.iso from the image, -o PATCHED from the disc's
# folder, and --patch from the image. Each output is checked against the
# one before it where they must agree (xdelta3 -d of the patch gives -o's
# image), and with SKYRUNE_BASELINE=PATH (another build's skyrune-insert)
# that build runs too and must write the same bytes and lines.
#
# Run by hand, never in CI: it needs about 2 GB of disk, GNU time and
# Pillow under /usr/bin/python3.
#   bench/insert_memory.sh [build folder] [rounds]   (defaults: build-bench, 3)
# Each figure is the median of the rounds, the two builds in turns.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target skyrune-extract skyrune-insert skyrune-bench-disc >/dev/null
work="$(cd "$build" && pwd)/insert-memory"
edit="$(pwd)/tests/support/edit_pictures.py"
mkdir -p "$work"
cd "$work"
[ -d disc/IMAGE ] || "$build/bench/skyrune-bench-disc" disc >/dev/null
[ -f disc.iso ] || xorriso -report_about SORRY -outdev stdio:disc.iso -map disc / >/dev/null 2>&1
if [ ! -d one ]; then
  rm -rf pictures all
  "$build/skyrune-extract" disc.iso -o pictures >/dev/null 2>&1
  cp -r pictures all
  ls all/*.bmp | xargs -P 4 -I{} /usr/bin/python3 "$edit" rectangle {} 5
  cp -r pictures one
  /usr/bin/python3 "$edit" rectangle one/P075.bmp 5
fi

# run PROGRAM TAG SET KIND: one run; its peak (KiB) on standard output.
run() {
  out="out/$2-$3-$4"
  rm -rf "$out" "$out".*
  case $4 in
    image) set -- "$1" disc.iso "$3" -o "$out.iso" ;;
    folder) set -- "$1" disc "$3" -o "$out" ;;
    patch) set -- "$1" disc.iso "$3" --patch "$out.vcdiff" ;;
  esac
  /usr/bin/time -f %M -o "$out.rss" "$@" >"$out.out" 2>"$out.err" || true
  tail -n 1 "$out.rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mkdir -p out
echo "| pictures edited | output | peak KiB | baseline peak KiB |"
echo "| --- | --- | --- | --- |"
for set in all one; do
  for kind in image folder patch; do
    : >out/a.peaks
    : >out/b.peaks
    round=1
    while [ "$round" -le "$rounds" ]; do
      run "$build/skyrune-insert" a "$set" "$kind" >>out/a.peaks
      [ -z "${SKYRUNE_BASELINE:-}" ] || run "$SKYRUNE_BASELINE" b "$set" "$kind" >>out/b.peaks
      round=$((round + 1))
    done
    after=$(median <out/a.peaks)
    before=-
    if [ -n "${SKYRUNE_BASELINE:-}" ]; then
      before=$(median <out/b.peaks)
      cmp -s "out/a-$set-$kind.out" "out/b-$set-$kind.out" || echo "the lines differ: $set $kind" >&2
      case $kind in
        image) cmp -s "out/a-$set-image.iso" "out/b-$set-image.iso" || echo "the images differ: $set" >&2 ;;
        folder) diff -r "out/a-$set-folder" "out/b-$set-folder" >/dev/null || echo "the folders differ: $set" >&2 ;;
        patch) cmp -s "out/a-$set-patch.vcdiff" "out/b-$set-patch.vcdiff" || echo "the patches differ: $set" >&2 ;;
      esac
    fi
    echo "| $set | $kind | $after | $before |"
  done
  xdelta3 -d -f -s disc.iso "out/a-$set-patch.vcdiff" out/decoded.iso
  cmp -s out/decoded.iso "out/a-$set-image.iso" || echo "xdelta3 -d of the patch is not -o's image: $set" >&2
  rm -f out/decoded.iso
done
