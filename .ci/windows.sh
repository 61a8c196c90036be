#!/bin/bash
# The Windows build, checked under Wine. Cross-builds skyrune-extract.exe and
# the unit tests in build-win/, runs the unit tests, then runs the Windows
# program and the Linux program on the same fixture discs, mapped as drive
# letters through one Wine prefix, and compares their exit status, standard
# output and every BMP they write, byte for byte, and every PNG as decoded.
#
# Debian packages: cmake make g++ pkg-config libiso9660-dev libgtest-dev
# python3 xorriso (the Linux build),
# g++-mingw-w64-x86-64-posix wine wine64 (the Windows build and its runs);
# installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libgtest-dev python3 python3-pil xorriso \
  g++-mingw-w64-x86-64-posix wine wine64
readonly SRC=$PWD
readonly BUILD=$SRC/build-win
readonly LINUX=$BUILD/linux
readonly DISCS=$BUILD/discs
readonly RUNS=$BUILD/runs
export WINEPREFIX=$BUILD/wine
export WINEDEBUG=-all
started=$SECONDS

passed=0
failed=0
ok() {
  passed=$((passed + 1))
  echo "  ok    $*"
}
not_ok() {
  failed=$((failed + 1))
  echo "  FAIL  $*"
}
step() { echo "== $* ($((SECONDS - started)) s)"; }

step "cross build in build-win/, Linux reference build in build-win/linux/"
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-x86_64.cmake" -DSKYRUNE_WERROR=ON > "$BUILD/configure.log" ||
  { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j "$(nproc)" > "$BUILD/build.log" || { cat "$BUILD/build.log"; exit 1; }
cmake -S . -B "$LINUX" -DSKYRUNE_WERROR=ON > "$BUILD/linux-configure.log" || { cat "$BUILD/linux-configure.log"; exit 1; }
cmake --build "$LINUX" -j "$(nproc)" --target skyrune-extract skyrune-demo-disc skyrune-edge-disc \
  > "$BUILD/linux-build.log" || { cat "$BUILD/linux-build.log"; exit 1; }

step "fresh Wine prefix in $WINEPREFIX"
wineserver -k 2> /dev/null || true
rm -rf "$WINEPREFIX"
wine wineboot --init > "$BUILD/wineboot.log" 2>&1 < /dev/null
wineserver -w

step "Windows unit tests under Wine"
if ctest --test-dir "$BUILD" --verbose > "$BUILD/unit-tests.log" 2>&1 < /dev/null; then
  ok "unit tests: $(grep -o 'PASSED  \] [0-9]* tests\?' "$BUILD/unit-tests.log" | sed 's/.*\] //') passed," \
    "$(grep -o 'SKIPPED \] [0-9]* tests\?' "$BUILD/unit-tests.log" | sed 's/.*\] //' || echo 0 tests) skipped"
  # Each skipped test, with the reason it gives.
  grep -A1 '^1: .*Skipped$' "$BUILD/unit-tests.log" | grep -v 'Skipped$\|^--' | sed 's/^1: /    skipped: /' || true
else
  cat "$BUILD/unit-tests.log"
  not_ok "unit tests"
fi

step "fixture discs, mapped as drives of the prefix"
rm -rf "$DISCS" "$RUNS"
mkdir -p "$DISCS/empty"
"$LINUX/skyrune-demo-disc" "$DISCS/demo"
# One archive in each folder pass, so that the order of a folder's listing
# cannot matter: the demo disc without I07, I10 and I2101.
cp -r "$DISCS/demo" "$DISCS/single"
rm "$DISCS/single/IMAGE/ILLUST/I07.BIN" "$DISCS/single/IMAGE/ILLUST/I10.BIN" "$DISCS/single/IMAGE/ILLUST/I21/I2101.BIN"
"$LINUX/tests/skyrune-edge-disc" "$DISCS/edge"
ln -s "$DISCS/demo" "$WINEPREFIX/dosdevices/d:"
ln -s "$DISCS/single" "$WINEPREFIX/dosdevices/s:"
ln -s "$DISCS/edge" "$WINEPREFIX/dosdevices/e:"
ln -s "$DISCS/empty" "$WINEPREFIX/dosdevices/n:"
echo "  d: demo disc, s: one archive per folder pass, e: edge disc, n: empty folder, q: no drive"

# run NAME INPUT: both programs with the input line (printf %b escapes), each
# in its own empty folder RUNS/NAME/{linux,windows}; Shift_JIS texts as stored.
run() {
  local dir=$RUNS/$1 status
  mkdir -p "$dir/linux" "$dir/windows"
  status=0
  (cd "$dir/linux" && printf '%b' "$2" | LC_ALL=C "$LINUX/skyrune-extract" > ../linux.out 2> ../linux.err) ||
    status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  (cd "$dir/windows" && printf '%b' "$2" | LC_ALL=C wine "$BUILD/skyrune-extract.exe" > ../windows.out 2> ../windows.err) ||
    status=$?
  echo "$status" > "$dir/windows.status"
}

same_status() {
  local dir=$RUNS/$1
  if cmp -s "$dir/linux.status" "$dir/windows.status"; then
    ok "$1: exit status $(cat "$dir/linux.status") in both"
  else
    not_ok "$1: exit status $(cat "$dir/linux.status") on Linux, $(cat "$dir/windows.status") on Windows"
  fi
}

# same_output NAME [WINDOWS_EXPECTED]: the Windows output equals the Linux
# output (or the given file) byte for byte.
same_output() {
  local dir=$RUNS/$1 want=${2:-$RUNS/$1/linux.out}
  if [ -s "$want" ] && cmp -s "$want" "$dir/windows.out"; then
    ok "$1: standard output identical, $(wc -c < "$want") bytes"
  else
    not_ok "$1: standard output differs"
    diff <(od -c "$want") <(od -c "$dir/windows.out") | head -20 || true
    sed 's/^/    wine: /' "$dir/windows.err" | head -5
  fi
}

# The same lines in any order: for the demo disc, whose folder passes hold
# several archives each.
same_lines() {
  local dir=$RUNS/$1
  if [ -s "$dir/linux.out" ] && cmp -s <(LC_ALL=C sort "$dir/linux.out") <(LC_ALL=C sort "$dir/windows.out"); then
    ok "$1: standard output has the same $(wc -l < "$dir/linux.out") lines"
  else
    not_ok "$1: standard output lines differ"
    diff <(LC_ALL=C sort "$dir/linux.out") <(LC_ALL=C sort "$dir/windows.out") | head -20 || true
  fi
}

# same_pictures NAME [NAME.bmp...]: the Windows run wrote the files of the
# Linux run, less the given ones, each identical.
same_pictures() {
  local run=$1 dir=$RUNS/$1 name want got differing=0
  shift
  want=$(cd "$dir/linux" && ls -A | grep -vxF -f <(printf '%s\n' "$@") || true)
  got=$(cd "$dir/windows" && ls -A)
  if [ -z "$want" ] || [ "$want" != "$got" ]; then
    not_ok "$run: the BMPs written differ: Linux [$(echo $want)] Windows [$(echo $got)]"
    return
  fi
  for name in $want; do
    cmp -s "$dir/linux/$name" "$dir/windows/$name" || { differing=$((differing + 1)); echo "    differs: $name"; }
  done
  if [ "$differing" = 0 ]; then
    ok "$run: $(echo "$want" | wc -l) BMPs identical, $(cd "$dir/windows" && cat $want | wc -c) bytes"
  else
    not_ok "$run: $differing BMPs differ"
  fi
}

step "the same disc through both builds"
run single 's\n'
same_status single
same_output single
same_pictures single

# Upper-case letter and a Windows line end: both read "S" and drop the rest.
run single-crlf 'S\r\n'
same_status single-crlf
same_output single-crlf
same_pictures single-crlf

run demo 'd\n'
same_status demo
same_lines demo
same_pictures demo

# On Windows the pictures named aux, Com1 and nul would go to devices: the
# Windows build refuses to create them, and reports a failed write instead of
# each of those "done > " lines; every other byte is the same.
run edge 'e\n'
same_status edge
/usr/bin/python3 - "$RUNS/edge/linux.out" > "$RUNS/edge/windows.want" << 'EOF'
import sys
out = open(sys.argv[1], "rb").read()
failed = b"Error!  " + "ファイルの書き込みに失敗しました。in ".encode("cp932") + b"bmp_out\n"
for name in (b"aux.bmp", b"Com1.bmp", b"nul.bmp"):
    done = b"done > " + name + b"\n"
    if out.count(done) != 1:
        sys.exit("no single line " + done.decode())
    out = out.replace(done, failed)
sys.stdout.buffer.write(out)
EOF
same_output edge "$RUNS/edge/windows.want"
same_pictures edge aux.bmp Com1.bmp nul.bmp

# PNG: the two builds use different encoders (libpng, the system's imaging
# component), so the files are compared as Pillow decodes them: bit depth,
# size, palette indices, palette and transparency.
same_png_pictures() {
  local dir=$RUNS/$1
  if /usr/bin/python3 - "$dir/linux" "$dir/windows" << 'EOF'; then
import os, sys
from PIL import Image
linux, windows = sys.argv[1:]
names = sorted(os.listdir(linux))
if not names or names != sorted(os.listdir(windows)):
    sys.exit("    the PNGs written differ")
def decoded(path):
    with open(path, "rb") as f:
        depth = f.read(25)[24]
    image = Image.open(path)
    return depth, image.mode, image.size, image.tobytes(), image.getpalette(), image.info.get("transparency")
differing = [n for n in names if decoded(os.path.join(linux, n)) != decoded(os.path.join(windows, n))]
for n in differing:
    print("    differs:", n)
sys.exit(1 if differing else 0)
EOF
    ok "$1: $(ls "$dir/linux" | wc -l) PNGs decode the same"
  else
    not_ok "$1: the PNGs differ"
  fi
}

# --png-optimize: both builds reduce the palette alike, but the Linux build
# may also renumber it by brightness, so the files are compared as colours:
# size and the RGBA of every pixel.
same_png_colours() {
  local dir=$RUNS/$1
  if /usr/bin/python3 - "$dir/linux" "$dir/windows" << 'EOF'; then
import os, sys
from PIL import Image
linux, windows = sys.argv[1:]
names = sorted(os.listdir(linux))
if not names or names != sorted(os.listdir(windows)):
    sys.exit("    the PNGs written differ")
def colours(path):
    image = Image.open(path)
    return image.size, image.convert("RGBA").tobytes()
differing = [n for n in names if colours(os.path.join(linux, n)) != colours(os.path.join(windows, n))]
for n in differing:
    print("    differs:", n)
sys.exit(1 if differing else 0)
EOF
    ok "$1: $(ls "$dir/linux" | wc -l) PNGs have the same colours"
  else
    not_ok "$1: the PNGs' colours differ"
  fi
}

# run_args NAME ARGS...: both programs in argument mode, each in its own
# empty folder, as run does.
run_args() {
  local dir=$RUNS/$1 status
  shift
  mkdir -p "$dir/linux" "$dir/windows"
  status=0
  (cd "$dir/linux" && LC_ALL=C "$LINUX/skyrune-extract" "$@" > ../linux.out 2> ../linux.err < /dev/null) || status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  (cd "$dir/windows" && LC_ALL=C wine "$BUILD/skyrune-extract.exe" "$@" > ../windows.out 2> ../windows.err < /dev/null) ||
    status=$?
  echo "$status" > "$dir/windows.status"
}

step "PNG pictures through both builds"
run_args single-png -f png s
same_status single-png
same_output single-png
same_png_pictures single-png
run_args single-png-optimized -f png --png-optimize s
same_status single-png-optimized
same_output single-png-optimized
same_png_colours single-png-optimized
# The photograph disc of bench/png_size.sh, when it has been made: every kind
# of picture, 32-bit palettes with clear and half-clear colours.
if [ -d "$SRC/build-bench/png-size/disc/IMAGE" ]; then
  ln -sfn "$SRC/build-bench/png-size/disc" "$WINEPREFIX/dosdevices/p:"
  run_args photos-png -f png p
  same_status photos-png
  same_output photos-png
  same_png_pictures photos-png
  run_args photos-png-optimized -f png --png-optimize p
  same_status photos-png-optimized
  same_output photos-png-optimized
  same_png_colours photos-png-optimized
else
  echo "  (no photograph disc: run bench/png_size.sh first to compare its PNGs too)"
fi

step "no disc and invalid drive letters"
run no-drive 'q\n'
same_status no-drive
same_output no-drive
run empty-drive 'n\n'
same_status empty-drive
same_output empty-drive
inputs=('1\n' '\n' '' '\r\n' ':\n' '\xc1\n' ' d\n')
for i in "${!inputs[@]}"; do
  run "invalid-$i" "${inputs[$i]}"
  same_status "invalid-$i"
  same_output "invalid-$i"
done

# arg_run NAME LINUX_SOURCE WINDOWS_SOURCE [OPTIONS...]: both programs in
# argument mode, pictures into RUNS/NAME/{linux,windows}, no standard input.
# The Windows folder starts with a picture of an earlier run under a name
# the disc writes and a temporary file an interrupted run left behind.
arg_run() {
  local name=$1 linux_source=$2 windows_source=$3 dir=$RUNS/$1 status
  shift 3
  mkdir -p "$dir/linux" "$dir/windows"
  printf 'old' > "$dir/windows/DEMO1901.bmp"
  printf 'partial' > "$dir/windows/.DEMO05.bmp.partial-Ab12Cd"
  status=0
  LC_ALL=C "$LINUX/skyrune-extract" "$linux_source" -o "$dir/linux" "$@" > "$dir/linux.out" 2> "$dir/linux.err" < /dev/null ||
    status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  LC_ALL=C wine "$BUILD/skyrune-extract.exe" "$windows_source" -o "$(winepath -w "$dir/windows")" "$@" \
    > "$dir/windows.out" 2> "$dir/windows.err" < /dev/null || status=$?
  echo "$status" > "$dir/windows.status"
}

step "argument mode: a letter, a folder, workers; the rename over an old file and the clean-up"
arg_run arg-letter s s:
same_status arg-letter
same_output arg-letter
same_pictures arg-letter
arg_run arg-folder "$DISCS/single" "$(winepath -w "$DISCS/single")" -j 1
same_status arg-folder
same_pictures arg-folder
arg_run arg-workers s s: -j 8
same_status arg-workers
same_output arg-workers
same_pictures arg-workers

wineserver -k 2> /dev/null || true
step "done"
echo "Windows build under Wine compared with the Linux build (runs in $RUNS):"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
