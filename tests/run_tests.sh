#!/bin/sh
# Builds everything in build/ (installing the packages the tests need when
# they are missing) and runs every test. Arguments go to the configure step,
# for example -DSKYRUNE_WERROR=ON.
set -eu
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev libgtest-dev libgmock-dev python3 python3-pil xorriso genisoimage mame-tools \
  pngcheck python3-fusepy fuse3 chromium chromium-driver python3-selenium fonts-dejavu-core xdelta3
cmake -S . -B build "$@"
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
