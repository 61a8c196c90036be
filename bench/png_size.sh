#!/bin/sh
# PNG size and time on a disc of real photographs: Debian's python3-skimage
# photographs (fetched without its dependencies), quantised with Pillow to
# 256 and 16 colours with dithering and cut into archives of every kind
# (bench/photo_disc.py, skyrune-photo-disc). Extracts the disc as PNG and
# with --png-optimize on 1 and 8 workers, recompresses the default PNGs with
# `optipng -o2` (and -o7 with PNG_SIZE_O7=1, and `oxipng -o2` where it is
# installed), and prints bytes, the ratio to optipng -o2, CPU-seconds and wall
# seconds of each; then the sweep over the encoder's settings.
#
# Run by hand (README, "Speed"); needs apt-get download, python3-pil, optipng.
#   bench/png_size.sh [build folder]     (default: build-bench)
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract skyrune-photo-disc skyrune-png-settings >/dev/null
build=$(cd "$build" && pwd)
work=$build/png-size
mkdir -p "$work"
cd "$work"

if [ ! -d photos ]; then
  rm -rf package && mkdir package
  (cd package && apt-get download python3-skimage >/dev/null && dpkg-deb -x python3-skimage_*.deb root)
  mv package/root/usr/lib/python3/dist-packages/skimage/data photos
  rm -rf package
fi
if [ ! -d disc/IMAGE ]; then
  rm -rf tiles disc
  /usr/bin/python3 "$src/bench/photo_disc.py" photos tiles
  "$build/bench/skyrune-photo-disc" tiles/manifest.txt disc
  rm -rf tiles
fi
rm -rf wine && mkdir -p wine/dosdevices && ln -s ../../disc wine/dosdevices/e:

bytes_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
# run LABEL FOLDER COMMAND...: runs the command into a fresh FOLDER and keeps
# its bytes, CPU-seconds (user + sys, its threads and children included) and
# wall seconds in results.txt.
run() {
  label=$1 folder=$2
  shift 2
  rm -rf "$folder"
  /usr/bin/time -f '%U %S %e' -o times.txt "$@" >/dev/null 2>&1
  set -- $(cat times.txt)
  echo "$label|$(bytes_of "$folder")|$(echo "$1 $2" | awk '{ printf "%.2f", $1 + $2 }')|$3" >> results.txt
}
# What a user would do otherwise: optipng at level $2 on a copy of the BMPs
# in folder $1, a process per core; the BMPs are then removed. Starting from
# the BMPs keeps the anchor apart from our own encoder: optipng keeps an
# input's image data that it cannot beat.
optipng_copy='cp -r bmp "$1" && find "$1" -name "*.bmp" -print0 | xargs -0 -n 4 -P "$(nproc)" optipng -quiet "-o$2" &&
  find "$1" -name "*.bmp" -delete'

rm -f results.txt skipped.txt
WINEPREFIX=$work/wine "$build/skyrune-extract" -o bmp e >/dev/null 2>&1 || true
for jobs in 1 8; do
  run "skyrune-extract -f png -j $jobs" png "$build/skyrune-extract" disc -f png -j "$jobs" -o png
  run "skyrune-extract -f png --png-optimize -j $jobs" optimized \
    "$build/skyrune-extract" disc -f png --png-optimize -j "$jobs" -o optimized
done
# The anchors: their CPU-seconds are the figure to compare; their wall time
# is on every core.
run "optipng -o2 (a process per core)" optipng-o2 sh -c "$optipng_copy" - optipng-o2 2
if [ "${PNG_SIZE_O7:-0}" = 1 ]; then
  run "optipng -o7 (a process per core)" optipng-o7 sh -c "$optipng_copy" - optipng-o7 7
else
  echo "optipng -o7 skipped (about 650 CPU-seconds; PNG_SIZE_O7=1 runs it)" > skipped.txt
fi
if command -v oxipng >/dev/null 2>&1; then
  run "oxipng -o2 (of the default PNGs)" oxipng-o2 sh -c "cp -r png oxipng-o2 && oxipng -q -o 2 oxipng-o2/*.png"
else
  echo "oxipng -o2 skipped: oxipng is not installed (not in Debian 12)" >> skipped.txt
fi

echo "$(ls png | wc -l) pictures from 15 photographs; BMP $(bytes_of bmp) bytes"
anchor=$(grep '^optipng -o2' results.txt | cut -d'|' -f2)
printf '%-44s %12s %8s %8s %8s\n' "" bytes "/ o2" CPU-s wall-s
while IFS='|' read -r label bytes cpu wall; do
  printf '%-44s %12s %8s %8s %8s\n' "$label" "$bytes" "$(echo "$bytes $anchor" | awk '{ printf "%.3f", $1 / $2 }')" \
    "$cpu" "$wall"
done < results.txt
[ -f skipped.txt ] && cat skipped.txt
echo
echo "deflate settings, each picture encoded in memory (CPU-seconds):"
"$build/bench/skyrune-png-settings" $(find disc -name '*.BIN' | sort)
