#!/bin/sh
# PNG size and time on three picture sets, each against optipng:
#   demo   the demo disc (skyrune-demo-disc): tile numbers, grids, gradients,
#          colour bars;
#   photo  real photographs: Debian's python3-skimage photographs (fetched
#          without its dependencies), quantised with Pillow to 256 and 16
#          colours with dithering and cut into archives of every kind
#          (bench/photo_disc.py, skyrune-photo-disc);
#   drawn  menus, staff rolls, font sheets, grids, colour bars and windows
#          drawn with Pillow in DejaVu (bench/drawn_disc.py), at the same
#          archives and sides.
# Each set is extracted as BMP, as PNG and with --png-optimize (-j 1, so
# that CPU-seconds are the encoder's); the anchors are `optipng -o2 -nx` of
# the default PNGs (no reductions: the same indices, palette and
# transparency) and `optipng -o2` of the BMPs. Prints the Markdown table of
# doc/DEVELOPING.md ("PNG size"); PNG_SETS="demo drawn" measures only
# those sets; with PNG_SETTINGS=1 also the sweep over
# the encoder's settings on each set.
#
# CPU-seconds are user + sys of the whole extract run, the median of three
# runs.
#
# Run by hand; needs apt-get download, python3-pil, fonts-dejavu-core, optipng.
#   bench/png_size.sh [build folder [source folder]]
# (default: build-bench of this checkout; the source folder, such as an
# unpacked older commit, is what the build folder is configured from, while
# the sets and this script stay this checkout's)
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
build=${1:-build-bench}
source=${2:-$src}
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target skyrune-extract skyrune-demo-disc skyrune-photo-disc \
  skyrune-png-settings >/dev/null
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
if [ ! -d sets/photo/IMAGE ]; then
  rm -rf tiles sets/photo
  /usr/bin/python3 "$src/bench/photo_disc.py" photos tiles >/dev/null
  "$build/bench/skyrune-photo-disc" tiles/manifest.txt sets/photo >/dev/null
  rm -rf tiles
fi
if [ ! -d sets/drawn/IMAGE ]; then
  rm -rf tiles sets/drawn
  /usr/bin/python3 "$src/bench/drawn_disc.py" tiles >/dev/null
  "$build/bench/skyrune-photo-disc" tiles/manifest.txt sets/drawn >/dev/null
  rm -rf tiles
fi
[ -d sets/demo/IMAGE ] || "$build/skyrune-demo-disc" sets/demo >/dev/null

# cpu COMMAND...: runs the command three times and prints the median of its
# CPU-seconds (user + sys, its threads and children included).
cpu() {
  for run in 1 2 3; do
    /usr/bin/time -f '%U %S' -o times.txt "$@" >/dev/null 2>&1 || true
    tail -n 1 times.txt | awk '{ printf "%.2f\n", $1 + $2 }'
  done | sort -n | sed -n 2p
}
# optipng on copies of the files of $1 in $2 with options $3..., a process
# per core.
optipng_copy() {
  from=$1 to=$2
  shift 2
  rm -rf "$to" && cp -r "$from" "$to"
  find "$to" -type f -print0 | xargs -0 -n 4 -P 8 optipng -quiet "$@" >/dev/null 2>&1
  find "$to" -name '*.bmp' -delete
}

echo "| set | output | pictures | bytes | × optipng -o2 -nx | × optipng -o2 of the BMPs | CPU-s | largest single-picture ratio |"
echo "|---|---|---:|---:|---:|---:|---:|---|"
for set in ${PNG_SETS:-demo photo drawn}; do
  out=out-$set
  rm -rf "$out" && mkdir -p "$out"
  "$build/skyrune-extract" "sets/$set" -o "$out/bmp" >/dev/null 2>&1 || true
  png_cpu=$(cpu sh -c "rm -rf $out/png && exec $build/skyrune-extract sets/$set -f png -j 1 -o $out/png")
  opt_cpu=$(cpu sh -c "rm -rf $out/optimized && exec $build/skyrune-extract sets/$set -f png --png-optimize -j 1 -o $out/optimized")
  optipng_copy "$out/png" "$out/png-nx" -o2 -nx
  optipng_copy "$out/optimized" "$out/optimized-nx" -o2 -nx
  optipng_copy "$out/bmp" "$out/bmp-o2" -o2
  /usr/bin/python3 - "$set" "$out" "$png_cpu" "$opt_cpu" <<'EOF'
import os
import sys

name, out, png_cpu, opt_cpu = sys.argv[1:]


def sizes(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            found[os.path.splitext(os.path.relpath(path, folder))[0]] = os.path.getsize(path)
    return found


# The largest ratio of a default PNG is to optipng -o2 -nx of the same file;
# of an optimised one, to the default PNG of the same picture.
bmp_o2 = sum(sizes(os.path.join(out, "bmp-o2")).values())
default = sizes(os.path.join(out, "png"))
for label, folder, cpu in (("default", "png", png_cpu), ("--png-optimize", "optimized", opt_cpu)):
    mine = sizes(os.path.join(out, folder))
    nx = sizes(os.path.join(out, folder + "-nx"))
    against, what = (nx, "-nx") if folder == "png" else (default, "default")
    worst = max(mine, key=lambda k: mine[k] / against[k])
    total = sum(mine.values())
    print(f"| {name} | {label} | {len(mine)} | {total:,} | {total / sum(nx.values()):.3f} | {total / bmp_o2:.3f} | "
          f"{cpu} | {mine[worst] / against[worst]:.3f} × {what} ({os.path.basename(worst)}) |")
EOF
done

if [ "${PNG_SETTINGS:-0}" = 1 ]; then
  for set in demo photo drawn; do
    echo
    echo "deflate settings on the $set set, each picture encoded in memory (CPU-seconds):"
    "$build/bench/skyrune-png-settings" $(find "sets/$set" -name '*.BIN' | sort)
  done
fi
