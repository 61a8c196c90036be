#!/bin/sh
# Builds the extractor, writes the demo disc into build/demo-disc, maps it as
# drive D: through a Wine-style prefix in build/demo-wine, and runs the
# extractor in build/demo-out, where the pictures stay.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target skyrune-extract skyrune-demo-disc >/dev/null
rm -rf build/demo-disc build/demo-out build/demo-wine
build/skyrune-demo-disc build/demo-disc
mkdir -p build/demo-wine/dosdevices build/demo-out
ln -s ../../demo-disc build/demo-wine/dosdevices/d:
cd build/demo-out
echo d | WINEPREFIX="$(cd .. && pwd)/demo-wine" ../skyrune-extract
echo
echo "Pictures written to $(pwd)"
