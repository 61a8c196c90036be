#!/bin/sh
# Builds both programs (installing the packages they need when they are
# missing), writes the demo disc into build-demo/demo-disc, maps it as drive
# D: through a Wine-style prefix in build-demo/demo-wine, runs the classic
# dialogue in build-demo/demo-out and the same extraction in argument mode
# into build-demo/demo-args, where the pictures stay, and prints the next
# commands.
set -eu
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev
cmake -S . -B build-demo -DSKYRUNE_TESTS=OFF -DSKYRUNE_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target skyrune-extract skyrune-insert skyrune-demo-disc >/dev/null
rm -rf build-demo/demo-disc build-demo/demo-out build-demo/demo-args build-demo/demo-wine
build-demo/skyrune-demo-disc build-demo/demo-disc
mkdir -p build-demo/demo-wine/dosdevices build-demo/demo-out
ln -s ../../demo-disc build-demo/demo-wine/dosdevices/d:
echo "The demo disc's archive I2102 is broken on purpose: its one error line below is expected."
echo
demo=$(pwd)/build-demo
echo "The classic dialogue: skyrune-extract, then the drive letter d"
(cd "$demo/demo-out" && echo d | WINEPREFIX="$demo/demo-wine" ../skyrune-extract)
echo
echo "Pictures written to $demo/demo-out"
echo
echo "The same in argument mode: skyrune-extract $demo/demo-disc -q -o $demo/demo-args"
"$demo/skyrune-extract" "$demo/demo-disc" -q -o "$demo/demo-args" || true
echo
echo "The programs: $demo/skyrune-extract and $demo/skyrune-insert"
echo "Next, edit a picture in $demo/demo-args and put it back into a copy of the disc:"
echo "  $demo/skyrune-insert --check $demo/demo-disc $demo/demo-args"
echo "  $demo/skyrune-insert $demo/demo-disc $demo/demo-args -o $demo/patched-disc"
