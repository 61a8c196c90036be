#!/bin/sh
# Builds the extractor (installing the packages it needs when they are
# missing), writes the demo disc into build-demo/demo-disc, maps it as drive
# D: through a Wine-style prefix in build-demo/demo-wine, and runs the
# extractor in build-demo/demo-out, where the pictures stay.
set -eu
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev
cmake -S . -B build-demo -DSKYRUNE_TESTS=OFF -DSKYRUNE_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target skyrune-extract skyrune-demo-disc >/dev/null
rm -rf build-demo/demo-disc build-demo/demo-out build-demo/demo-wine
build-demo/skyrune-demo-disc build-demo/demo-disc
mkdir -p build-demo/demo-wine/dosdevices build-demo/demo-out
ln -s ../../demo-disc build-demo/demo-wine/dosdevices/d:
echo "The demo disc's archive I2102 is broken on purpose: its one error line below is expected."
echo
cd build-demo/demo-out
echo d | WINEPREFIX="$(cd .. && pwd)/demo-wine" ../skyrune-extract
echo
echo "Pictures written to $(pwd)"
