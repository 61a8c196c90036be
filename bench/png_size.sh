#!/bin/sh
# PNG size and time on a disc of real photographs: Debian's python3-skimage
# photographs (fetched without its dependencies), quantised with Pillow to
# 256 and 16 colours with dithering and cut into archives of every kind
# (bench/photo_disc.py, skyrune-photo-disc). Extracts the disc as BMP and as
# PNG, recompresses the same PNGs with `optipng -o2`, and prints the sizes and
# times; then the sweep over the encoder's deflate settings.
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

now() { date +%s%N; }
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
seconds_since() { echo "$1 $(now)" | awk '{ printf "%.2f", ($2 - $1) / 1e9 }'; }

rm -rf bmp png optipng
start=$(now)
WINEPREFIX=$work/wine "$build/skyrune-extract" -o bmp e >/dev/null 2>&1
bmp_time=$(seconds_since "$start")
start=$(now)
WINEPREFIX=$work/wine "$build/skyrune-extract" -f png -o png e >/dev/null 2>&1
png_time=$(seconds_since "$start")
cp -r png optipng
start=$(now)
optipng -quiet -o2 optipng/*.png
optipng_time=$(seconds_since "$start")

pictures=$(ls png | wc -l)
bmp=$(bytes_of bmp)
png=$(bytes_of png)
opt=$(bytes_of optipng)
echo "$pictures pictures from 15 photographs"
printf '%-30s %12s %9s\n' "" bytes seconds
printf '%-30s %12s %9s\n' "BMP (skyrune-extract)" "$bmp" "$bmp_time"
printf '%-30s %12s %9s\n' "PNG (skyrune-extract -f png)" "$png" "$png_time"
printf '%-30s %12s %9s\n' "the same PNGs, optipng -o2" "$opt" "$optipng_time"
echo "ours / optipng: $(echo "$png $opt" | awk '{ printf "%.3f", $1 / $2 }') x the size," \
  "$(echo "$png_time $optipng_time" | awk '{ printf "%.3f", $1 / $2 }') x the time"
echo
echo "deflate settings, each picture encoded in memory:"
"$build/bench/skyrune-png-settings" $(find disc -name '*.BIN' | sort)
