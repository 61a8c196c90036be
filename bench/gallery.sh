#!/bin/sh
# Times the contact sheet of a disc of many pictures (10,000 by default,
# from skyrune-gallery-disc; about 2.6 GB of disc and 60 MB of PNG files):
# how long headless Chromium takes from opening the page to having loaded
# its first 20 images, the median of several rounds, beside the page's size
# and the time the extractor took to write everything.
#
# Run by hand, never in CI: it needs about 3 GB of disk, and Debian's
# chromium, chromium-driver and python3-selenium.
#   bench/gallery.sh [build folder] [pictures] [rounds]   (defaults: build-bench, 10000, 5)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-bench}
pictures=${2:-10000}
rounds=${3:-5}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target skyrune-extract skyrune-gallery-disc >/dev/null
work="$(cd "$build" && pwd)/gallery-$pictures"
if [ ! -d "$work/disc/IMAGE" ]; then
  "$build/bench/skyrune-gallery-disc" "$work/disc" "$pictures" >/dev/null
fi
rm -rf "$work/out"
start=$(date +%s.%N)
"$build/skyrune-extract" "$work/disc" -f png --png-optimize -o "$work/out" --gallery -q --no-progress >/dev/null 2>&1 || true
end=$(date +%s.%N)
echo "$(ls "$work/out" | grep -c '\.png$') pictures written with the page in $(echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }') s;" \
  "index.html $(wc -c < "$work/out/index.html") bytes"
/usr/bin/python3 bench/gallery_first_images.py "$work/out/index.html" 20 "$rounds"
