#!/bin/bash
# The Windows build, checked under Wine. Cross-builds skyrune-extract.exe and
# the unit tests in build-win/, runs the unit tests, then runs the Windows
# program and the Linux program on the same fixture discs, mapped as drive
# letters through one Wine prefix, and compares their exit status, standard
# output and every BMP they write, byte for byte, and every PNG as decoded.
# The same on ISO 9660 images and CD dumps given as SOURCE, and on a SOURCE
# and an -o folder named in Japanese and French. The Windows build starts
# from an empty build-win/, libcdio made from its source tarball (fetched
# once into ~/.cache/skyrune-extract). Last it checks what the ZIP package
# holds: the texts, the licences and the corresponding source. Then
# skyrune-insert.exe on a folder: pictures put back unchanged give an empty
# patched folder, and edited ones give the Linux build's archives. Then what
# a Windows user meets: quotes a '\' escaped, device names, read-only and
# unmapped drives, the separators of messages, --version, Ctrl-C (by SIGINT,
# which Wine turns into a console event) on both programs, and the round
# trip of README.txt run as its cmd.exe commands with the ZIP's programs.
#
# Debian packages: cmake make g++ pkg-config libiso9660-dev nlohmann-json3-dev libgtest-dev
# python3 xorriso (the Linux build),
# g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev unzip (the Windows build,
# its libcdio source, its runs and its ZIP); installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need_packages.sh
need_packages cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev libgtest-dev python3 python3-pil xorriso \
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev unzip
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

step "cross build from scratch in build-win/, Linux reference build in build-win/linux/"
wineserver -k 2> /dev/null || true
rm -rf "$BUILD"
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-x86_64.cmake" -DSKYRUNE_WERROR=ON > "$BUILD/configure.log" ||
  { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j "$(nproc)" > "$BUILD/build.log" || { cat "$BUILD/build.log"; exit 1; }
cmake -S . -B "$LINUX" -DSKYRUNE_WERROR=ON > "$BUILD/linux-configure.log" || { cat "$BUILD/linux-configure.log"; exit 1; }
cmake --build "$LINUX" -j "$(nproc)" --target skyrune-extract skyrune-insert skyrune-demo-disc skyrune-edge-disc skyrune-cd-image \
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
  printf 'partial' > "$dir/windows/.DEMO05.bmp.partial-Ab12Cd.skyrune-extract"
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

step "ISO images and CD dumps as SOURCE; SOURCE and -o named in Japanese and French"
# The one-archive-per-pass disc as images with ISO 9660 names only, with
# Joliet names and with Rock Ridge names, and as CD dumps (Mode 1 of the
# Joliet image, Mode 2 Form 1 of the plain one) with and without their
# sheets; the demo disc as a Joliet image.
IMAGES=$DISCS/images
mkdir -p "$IMAGES"
make_iso() {
  xorriso -report_about SORRY -padding 0 -rockridge "$3" -joliet "$4" -outdev "stdio:$IMAGES/$2" -map "$1" / \
    > "$IMAGES/$2.log" 2>&1 || { cat "$IMAGES/$2.log"; exit 1; }
}
make_iso "$DISCS/single" plain.iso off off
make_iso "$DISCS/single" joliet.iso off on
make_iso "$DISCS/single" rockridge.iso on off
make_iso "$DISCS/demo" demo.iso off on
"$LINUX/tests/skyrune-cd-image" "$IMAGES/joliet.iso" "$IMAGES/mode1" mode1
"$LINUX/tests/skyrune-cd-image" "$IMAGES/plain.iso" "$IMAGES/mode2" mode2
cp "$IMAGES/mode2.bin" "$IMAGES/bare-mode2.bin"
readonly JAPANESE=$'\u30c7\u30a3\u30b9\u30af' # "disc"
readonly FRENCH=$'Donn\u00e9es'                # "data"
cp "$IMAGES/joliet.iso" "$IMAGES/$JAPANESE.iso"
mkdir -p "$IMAGES/$FRENCH"
cp "$IMAGES/mode1.bin" "$IMAGES/$FRENCH/$JAPANESE.bin"
sed "s/mode1\.bin/$JAPANESE.bin/" "$IMAGES/mode1.cue" > "$IMAGES/$FRENCH/$JAPANESE.cue"
cp -r "$DISCS/single" "$DISCS/$FRENCH"

# source_run NAME LINUX_SOURCE OUT [OPTIONS...]: both programs in argument
# mode on the same SOURCE (the Windows program gets its Windows path), the
# pictures into RUNS/NAME/{linux,windows}/OUT. Wine reads the Unix names in
# UTF-8; the Linux program keeps the C locale, so that both print the
# stored Shift_JIS texts.
source_run() {
  local name=$1 source=$2 out=$3 dir=$RUNS/$1 status windows_source windows_out
  shift 3
  mkdir -p "$dir/linux" "$dir/windows"
  windows_source=$(LC_ALL=C.UTF-8 winepath -w "$source")
  windows_out=$(LC_ALL=C.UTF-8 winepath -w "$dir/windows/$out")
  status=0
  LC_ALL=C "$LINUX/skyrune-extract" "$source" -o "$dir/linux/$out" "$@" > "$dir/linux.out" 2> "$dir/linux.err" \
    < /dev/null || status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  LC_ALL=C.UTF-8 wine "$BUILD/skyrune-extract.exe" "$windows_source" -o "$windows_out" "$@" > "$dir/windows.out" \
    2> "$dir/windows.err" < /dev/null || status=$?
  echo "$status" > "$dir/windows.status"
  # What the Windows program should print: the Linux lines, with each path
  # given on the command line and the path below it written the Windows way;
  # standard error is in text mode there, its lines end in CR LF.
  /usr/bin/python3 - "$dir" "$source" "$windows_source" "$dir/linux/$out" "$windows_out" << 'PYTHON'
import re, sys
folder, linux_source, windows_source, linux_out, windows_out = (a.encode() for a in sys.argv[1:])
def windows_way(text):
    for linux, windows in ((linux_source, windows_source), (linux_out, windows_out)):
        text = re.sub(re.escape(linux) + rb"((?:/[^/\s;]+)*)",
                      lambda m: windows + m.group(1).replace(b"/", b"\\"), text)
    return text
for stream in (b"out", b"err"):
    with open(folder + b"/linux." + stream, "rb") as f:
        text = f.read()
    if stream == b"err":
        text = text.replace(b"\n", b"\r\n")
    with open(folder + b"/windows.want." + stream, "wb") as f:
        f.write(windows_way(text))
PYTHON
}

# same_messages NAME: standard output and standard error as the Linux
# program's, paths written the Windows way.
same_messages() {
  local dir=$RUNS/$1 stream
  for stream in out err; do
    if [ -s "$dir/windows.want.$stream" ] && cmp -s "$dir/windows.want.$stream" "$dir/windows.$stream"; then
      ok "$1: standard $stream identical but for the paths, $(wc -l < "$dir/windows.$stream") lines"
    else
      not_ok "$1: standard $stream differs"
      diff "$dir/windows.want.$stream" "$dir/windows.$stream" | head -10 || true
    fi
  done
}

# same_folder NAME OUT: the two runs wrote the same pictures into OUT.
same_folder() {
  local dir=$RUNS/$1
  if [ -n "$(ls -A "$dir/linux/$2" 2> /dev/null)" ] && diff -r "$dir/linux/$2" "$dir/windows/$2" > /dev/null; then
    ok "$1: $(ls "$dir/linux/$2" | wc -l) pictures identical in $2"
  else
    not_ok "$1: the pictures in $2 differ"
    diff -r "$dir/linux/$2" "$dir/windows/$2" 2>&1 | head -5 || true
  fi
}

for source in plain.iso joliet.iso rockridge.iso demo.iso mode1.cue mode2.cue mode1.bin bare-mode2.bin; do
  name=image-${source/./-}
  source_run "$name" "$IMAGES/$source" out -j 4
  same_status "$name"
  same_messages "$name"
  same_folder "$name" out
done
source_run japanese-iso "$IMAGES/$JAPANESE.iso" "$FRENCH"
source_run japanese-cue "$IMAGES/$FRENCH/$JAPANESE.cue" "$FRENCH/$JAPANESE"
source_run french-folder "$DISCS/$FRENCH" "$JAPANESE" -j 1
for name in japanese-iso japanese-cue french-folder; do
  same_status "$name"
  same_messages "$name"
done
same_folder japanese-iso "$FRENCH"
same_folder japanese-cue "$FRENCH/$JAPANESE"
same_folder french-folder "$JAPANESE"
# A dump on another file system than the prefix's temporary folder, where no
# hard link reaches from there: its sheet for libcdio is written beside it.
other=$(mktemp -d /dev/shm/skyrune-dump.XXXXXX 2> /dev/null || true)
if [ -n "$other" ] && [ "$(stat -c %d "$other")" != "$(stat -c %d "$WINEPREFIX")" ]; then
  cp "$IMAGES/mode1.bin" "$IMAGES/mode1.cue" "$other/"
  source_run other-volume "$other/mode1.cue" out
  same_status other-volume
  same_messages other-volume
  same_folder other-volume out
  if [ "$(ls -A "$other" | tr '\n' ' ')" = "mode1.bin mode1.cue " ]; then
    ok "other-volume: nothing left beside the dump"
  else
    not_ok "other-volume: left beside the dump: $(ls -A "$other" | tr '\n' ' ')"
  fi
else
  echo "  (/dev/shm is not another file system here: a dump on another volume is not checked)"
fi
[ -z "$other" ] || rm -rf "$other"
# The sheets written for libcdio go with their drive.
left=$(find "$WINEPREFIX/drive_c" -name 'skyrune-cue-*' | wc -l)
if [ "$left" = 0 ]; then ok "no sheet for libcdio left in the temporary folder"; else not_ok "$left sheets for libcdio left"; fi

# insert_run NAME PICTURES: both inserters on the demo disc's folder with the
# pictures of PICTURES, patched folders into RUNS/NAME/{linux,windows}.
insert_run() {
  local name=$1 pictures=$2 dir=$RUNS/$1 status
  mkdir -p "$dir"
  status=0
  LC_ALL=C "$LINUX/skyrune-insert" "$DISCS/demo" "$pictures" -o "$dir/linux" > "$dir/linux.out" 2> "$dir/linux.err" ||
    status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  LC_ALL=C wine "$BUILD/skyrune-insert.exe" "$(winepath -w "$DISCS/demo")" "$(winepath -w "$pictures")" \
    -o "$(winepath -w "$dir/windows")" > "$dir/windows.out" 2> "$dir/windows.err" < /dev/null || status=$?
  echo "$status" > "$dir/windows.status"
}

# same_verdicts NAME: the same line for each picture, up to its reason (whose
# paths are the host's).
same_verdicts() {
  local dir=$RUNS/$1
  if [ -s "$dir/linux.out" ] && cmp -s <(cut -d: -f1 "$dir/linux.out") <(cut -d: -f1 "$dir/windows.out"); then
    ok "$1: the same $(wc -l < "$dir/linux.out") picture lines"
  else
    not_ok "$1: the picture lines differ"
    diff "$dir/linux.out" "$dir/windows.out" | head -20 || true
  fi
}

# same_archives NAME COUNT: both patched folders hold the same COUNT archives,
# byte for byte.
same_archives() {
  local dir=$RUNS/$1 want got
  want=$(cd "$dir/linux" 2> /dev/null && find . -type f | sort)
  got=$(cd "$dir/windows" 2> /dev/null && find . -type f | sort)
  if [ ! -d "$dir/windows" ] || [ "$want" != "$got" ] || [ "$(echo -n "$got" | grep -c .)" != "$2" ]; then
    not_ok "$1: patched folders differ: Linux [$(echo $want)] Windows [$(echo $got)]"
    return
  fi
  for name in $want; do
    cmp -s "$dir/linux/$name" "$dir/windows/$name" || { not_ok "$1: $name differs"; return; }
  done
  ok "$1: the patched folders hold the same $2 archives"
}

step "skyrune-insert on a folder: unchanged pictures, then edited ones"
arg_run insert-pictures "$DISCS/demo" "$(winepath -w "$DISCS/demo")"
insert_run insert-unchanged "$RUNS/insert-pictures/windows"
same_status insert-unchanged
same_verdicts insert-unchanged
same_archives insert-unchanged 0
edited=$RUNS/insert-edited-pictures
rm -rf "$edited" && cp -r "$RUNS/insert-pictures/windows" "$edited"
rm -f "$edited/GOOD2102_05.bmp"  # of an archive the extractor fails on
/usr/bin/python3 tests/support/edit_pictures.py rectangle "$edited/DEMO05.bmp" 3
/usr/bin/python3 tests/support/edit_pictures.py text "$edited/OPT02_a.bmp" "$edited/OPT02_a.bmp"
insert_run insert-edited "$edited"
same_status insert-edited
same_verdicts insert-edited
same_archives insert-edited 2

# insert_image NAME PICTURES: both inserters on the demo disc's Joliet image;
# the Windows copy must equal the Linux one byte for byte.
insert_image() {
  local dir=$RUNS/$1 status
  mkdir -p "$dir"
  status=0
  LC_ALL=C "$LINUX/skyrune-insert" "$IMAGES/demo.iso" "$2" -o "$dir/linux.iso" > "$dir/linux.out" 2> "$dir/linux.err" ||
    status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  LC_ALL=C wine "$BUILD/skyrune-insert.exe" "$(winepath -w "$IMAGES/demo.iso")" "$(winepath -w "$2")" \
    -o "$(winepath -w "$dir/windows.iso")" > "$dir/windows.out" 2> "$dir/windows.err" < /dev/null || status=$?
  echo "$status" > "$dir/windows.status"
  same_status "$1"
  same_verdicts "$1"
  if cmp -s "$dir/linux.iso" "$dir/windows.iso"; then
    ok "$1: the patched images are identical"
  else
    not_ok "$1: the patched images differ"
  fi
}
insert_image insert-image-unchanged "$RUNS/insert-pictures/windows"
if cmp -s "$IMAGES/demo.iso" "$RUNS/insert-image-unchanged/windows.iso"; then
  ok "insert-image-unchanged: the copy is the image, byte for byte"
else
  not_ok "insert-image-unchanged: the copy differs from the image"
fi
insert_image insert-image-edited "$edited"

# The Windows inserter takes SOURCE, PICTURES and PATCHED named in Japanese
# and French (its arguments come as UTF-16, as the extractor's do).
named=$RUNS/insert-named
rm -rf "$named" && mkdir -p "$named"
cp "$IMAGES/demo.iso" "$named/$JAPANESE.iso"
cp -r "$edited" "$named/$FRENCH"
status=0
LC_ALL=C.UTF-8 wine "$BUILD/skyrune-insert.exe" "$(LC_ALL=C.UTF-8 winepath -w "$named/$JAPANESE.iso")" \
  "$(LC_ALL=C.UTF-8 winepath -w "$named/$FRENCH")" -o "$(LC_ALL=C.UTF-8 winepath -w "$named/$FRENCH-$JAPANESE.iso")" \
  > "$named/windows.out" 2> "$named/windows.err" < /dev/null || status=$?
if [ "$status" = 0 ] && cmp -s "$named/$FRENCH-$JAPANESE.iso" "$RUNS/insert-image-edited/linux.iso"; then
  ok "insert-named: SOURCE, PICTURES and PATCHED in Japanese and French give the Linux build's image"
else
  not_ok "insert-named: status $status: $(head -c 300 "$named/windows.err")"
fi

# Windows takes names that differ only in case for one file: an edited
# picture saved as demo05.bmp stands for DEMO05.bmp there (Linux refuses
# the name).
lower=$RUNS/insert-lower-case
rm -rf "$lower" && cp -r "$edited" "$lower"
mv "$lower/DEMO05.bmp" "$lower/demo05.bmp"
status=0
LC_ALL=C wine "$BUILD/skyrune-insert.exe" "$(winepath -w "$IMAGES/demo.iso")" "$(winepath -w "$lower")" \
  -o "$(winepath -w "$lower.iso")" > "$lower.out" 2> "$lower.err" < /dev/null || status=$?
linux_status=0
LC_ALL=C "$LINUX/skyrune-insert" "$IMAGES/demo.iso" "$lower" --check > /dev/null 2>&1 || linux_status=$?
if [ "$status" = 0 ] && cmp -s "$lower.iso" "$RUNS/insert-image-edited/linux.iso" && [ "$linux_status" = 1 ]; then
  ok "insert-lower-case: demo05.bmp goes in as DEMO05.bmp on Windows (the Linux build refuses it, status 1)"
else
  not_ok "insert-lower-case: Windows status $status, Linux status $linux_status: $(head -c 300 "$lower.err")"
fi

step "skyrune-insert --palette new: the Linux build's new palettes"
# Edits of colours no palette holds: a gradient over a 256-colour and a
# 16-colour picture, red text on a pair, a green line in RGBA; each picture
# gets a new palette, made by Debian's libimagequant on Linux and by the one
# built from its source for Windows.
repainted=$RUNS/insert-palette-pictures
rm -rf "$repainted" && cp -r "$RUNS/insert-pictures/windows" "$repainted"
rm -f "$repainted/GOOD2102_05.bmp"  # of an archive the extractor fails on
for edit in "bright DEMO05.bmp DEMO05.bmp" "bright DEMO10.bmp DEMO10.bmp" "text OPT02_a.bmp OPT02_a.bmp" \
  "rgba T00Y_00.bmp T00Y_00.png"; do
  read -r how from to <<< "$edit"
  /usr/bin/python3 tests/support/edit_pictures.py "$how" "$repainted/$from" "$repainted/$to"
done
rm "$repainted/T00Y_00.bmp"

# palette_run NAME SOURCE PATCHED: both inserters with --palette new on
# SOURCE, into RUNS/NAME/{linux,windows}PATCHED.
palette_run() {
  local dir=$RUNS/$1 status
  mkdir -p "$dir"
  status=0
  LC_ALL=C "$LINUX/skyrune-insert" "$2" "$repainted" --palette new -o "$dir/linux$3" > "$dir/linux.out" \
    2> "$dir/linux.err" || status=$?
  echo "$status" > "$dir/linux.status"
  status=0
  LC_ALL=C wine "$BUILD/skyrune-insert.exe" "$(winepath -w "$2")" "$(winepath -w "$repainted")" --palette new \
    -o "$(winepath -w "$dir/windows$3")" > "$dir/windows.out" 2> "$dir/windows.err" < /dev/null || status=$?
  echo "$status" > "$dir/windows.status"
  same_status "$1"
  same_verdicts "$1"
}
palette_run insert-palette-folder "$DISCS/demo" ""
# Not a comparison of two runs that made no palette: on Linux each edited
# picture changed its palette.
new_palettes=$(grep '^changed > ' "$RUNS/insert-palette-folder/linux.out" | grep -vc ', 0 palette entries)$' || true)
if [ "$new_palettes" = 4 ]; then
  ok "insert-palette-folder: the 4 edited pictures got new palettes on Linux"
else
  not_ok "insert-palette-folder: $new_palettes pictures got new palettes on Linux, not 4"
fi
same_archives insert-palette-folder 4
palette_run insert-palette-image "$IMAGES/demo.iso" .iso
if cmp -s "$RUNS/insert-palette-image/linux.iso" "$RUNS/insert-palette-image/windows.iso" &&
  ! cmp -s "$IMAGES/demo.iso" "$RUNS/insert-palette-image/windows.iso"; then
  ok "insert-palette-image: the patched images are identical, and not the image"
else
  not_ok "insert-palette-image: the patched images differ, or equal the image"
fi

# same_err NAME: the same standard error on both systems, line for line (the
# Windows build ends its lines with CR LF there).
same_err() {
  local dir=$RUNS/$1
  if [ -s "$dir/linux.err" ] && cmp -s "$dir/linux.err" <(tr -d '\r' < "$dir/windows.err"); then
    ok "$1: standard error identical, $(wc -l < "$dir/linux.err") lines"
  else
    not_ok "$1: standard error differs"
    diff "$dir/linux.err" <(tr -d '\r' < "$dir/windows.err") | head -20 || true
  fi
}

step "argument mode: English reasons, -q, --json, collisions"
run_args demo-reasons d
same_status demo-reasons
same_err demo-reasons
run_args single-quiet -q s
same_status single-quiet
same_output single-quiet
same_err single-quiet
same_pictures single-quiet
run_args single-json --json s
same_status single-json
same_output single-json
same_pictures single-json
run_args single-json-list --json --list -o never s
same_status single-json-list
same_output single-json-list
# Two archives that give the same picture name.
cp -r "$DISCS/single" "$DISCS/collide"
cp "$DISCS/single/IMAGE/ILLUST/I05.BIN" "$DISCS/collide/IMAGE/ILLUST/I06.BIN"
ln -s "$DISCS/collide" "$WINEPREFIX/dosdevices/k:"
for mode in replace number skip; do
  run_args "collide-$mode" --collisions "$mode" k
  same_status "collide-$mode"
  same_output "collide-$mode"
  same_err "collide-$mode"
  same_pictures "collide-$mode"
done
# Names that differ only in case are two files on Linux and one on Windows:
# there the second is numbered like any other collision.
cp -r "$DISCS/collide" "$DISCS/collide-case"
python3 - "$DISCS/collide-case/IMAGE/ILLUST/I06.BIN" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
count = int.from_bytes(data[8:12], "little")
at = 128
for _ in range(count):
    name_at = at + 16
    end = data.index(0, name_at)
    data[name_at:end] = data[name_at:end].lower()
    at += int.from_bytes(data[at + 12:at + 16], "little")
open(path, "wb").write(data)
EOF
ln -sfn "$DISCS/collide-case" "$WINEPREFIX/dosdevices/m:"
run_args collide-case --collisions number m
same_status collide-case
if grep -q '~2\.bmp' "$RUNS/collide-case/windows.out" && ! grep -q '~2\.bmp' "$RUNS/collide-case/linux.out"; then
  ok "collide-case: Windows numbers the picture whose name differs only in case, Linux keeps both names"
else
  not_ok "collide-case: names that differ only in case"
  cat "$RUNS/collide-case/windows.out" "$RUNS/collide-case/linux.out" | head -20
fi

step "argument mode as a Windows user types it: quotes, device names, read-only and unmapped drives, separators"
# windows_run NAME ARGS...: the Windows extractor alone, in RUNS/NAME.
windows_run() {
  local dir=$RUNS/$1 status=0
  shift
  mkdir -p "$dir"
  (cd "$dir" && LC_ALL=C wine "$BUILD/skyrune-extract.exe" "$@" > out 2> err < /dev/null) || status=$?
  echo "$status" > "$dir/status"
}
# expect_refusal NAME STATUS TEXT: that status, TEXT on standard error, nothing
# on standard output.
expect_refusal() {
  local dir=$RUNS/$1
  if [ "$(cat "$dir/status")" = "$2" ] && grep -qF -- "$3" "$dir/err" && [ ! -s "$dir/out" ]; then
    ok "$1: status $2, \"$3\""
  else
    not_ok "$1: status $(cat "$dir/status"): $(head -c 300 "$dir/err")"
  fi
}
# "D:\" in a batch file: the '\' escapes the closing quote, so the rest of
# the line comes as part of SOURCE.
c_out=$WINEPREFIX/drive_c/skyrune-quoted
mkdir -p "$RUNS/quoted"
printf '@"%s" "D:\\" -q -o "C:\\skyrune-quoted"\r\n' "$(winepath -w "$BUILD/skyrune-extract.exe")" > "$RUNS/quoted/run.bat"
status=0
(cd "$RUNS/quoted" && wine cmd /c run.bat > out 2> err < /dev/null) || status=$?
echo "$status" > "$RUNS/quoted/status"
expect_refusal quoted 2 "a '\\' before a closing quote escapes it: write \"D:\" or \"D:\\\\\""
if [ -e "$c_out" ]; then not_ok "quoted: C:\\skyrune-quoted was made"; fi
windows_run device-folder d: -o 'C:\skyrune-o\CON'
expect_refusal device-folder 2 "'CON' is a device of the system"
windows_run device-extension d: -o 'C:\skyrune-o\aux.d\pics'
expect_refusal device-extension 2 "'aux.d' is a device of the system"
windows_run trailing-dot d: -o 'C:\skyrune-o\pics.'
expect_refusal trailing-dot 2 "the system drops the dot or space that ends 'pics.'"
windows_run trailing-space d: -o 'C:\skyrune-o\pics \x'
expect_refusal trailing-space 2 "the system drops the dot or space that ends 'pics '"
if [ -e "$WINEPREFIX/drive_c/skyrune-o" ]; then not_ok "device and dot names: C:\\skyrune-o was made"; fi
# A letter with no drive: the Linux build's words, and no classic lines.
windows_run unmapped q:
expect_refusal unmapped 1 "q: is not mapped: the system has no drive Q:"
status=0
LC_ALL=C "$LINUX/skyrune-extract" q: > /dev/null 2> "$RUNS/unmapped/linux.err" < /dev/null || status=$?
if [ "$status" = 1 ] && grep -qF "q: is not mapped: looked at" "$RUNS/unmapped/linux.err"; then
  ok "unmapped: the Linux build says \"q: is not mapped\" too, status 1"
else
  not_ok "unmapped: Linux status $status: $(cat "$RUNS/unmapped/linux.err")"
fi
# A read-only drive as -o: one line for the folder before the walk, as on
# Linux, its name without a doubled separator; a folder that cannot be made
# there is one line too.
mkdir -p "$BUILD/read-only"
if mount -t tmpfs -o ro tmpfs "$BUILD/read-only" 2> /dev/null; then
  ln -sfn "$BUILD/read-only" "$WINEPREFIX/dosdevices/r:"
  windows_run read-only s -o 'R:\'
  if [ "$(cat "$RUNS/read-only/status")" = 1 ] && [ "$(grep -c . "$RUNS/read-only/err")" = 1 ] &&
    grep -qF 'cannot write into the output folder R:\: ' "$RUNS/read-only/err" && ! grep -qF 'R:\\' "$RUNS/read-only/err"; then
    ok "read-only: status 1, one line: $(tr -d '\r' < "$RUNS/read-only/err")"
  else
    not_ok "read-only: status $(cat "$RUNS/read-only/status"): $(head -c 300 "$RUNS/read-only/err")"
  fi
  windows_run read-only-folder s -o 'R:\pictures'
  if [ "$(cat "$RUNS/read-only-folder/status")" = 1 ] && [ "$(grep -c . "$RUNS/read-only-folder/err")" = 1 ] &&
    grep -qF 'cannot make the output folder R:\pictures: ' "$RUNS/read-only-folder/err"; then
    ok "read-only-folder: status 1, one line: $(tr -d '\r' < "$RUNS/read-only-folder/err")"
  else
    not_ok "read-only-folder: status $(cat "$RUNS/read-only-folder/status"): $(head -c 300 "$RUNS/read-only-folder/err")"
  fi
  umount "$BUILD/read-only"
else
  echo "  (no read-only file system can be mounted here: a read-only drive is not checked)"
fi
# A SOURCE typed with '/' gets '/' below it in messages, one typed with '\' gets '\'.
demo_iso=$(winepath -w "$IMAGES/demo.iso")
windows_run slashes "${demo_iso//\\//}" -o 'C:\skyrune-slashes'
windows_run backslashes "$demo_iso" -o 'C:\skyrune-backslashes'
if grep -qF "${demo_iso//\\//}/IMAGE/ILLUST/I21/I2102.BIN: " "$RUNS/slashes/err" &&
  grep -qF "$demo_iso\\IMAGE\\ILLUST\\I21\\I2102.BIN: " "$RUNS/backslashes/err"; then
  ok "separators: each message goes on with the separator SOURCE was typed with"
else
  not_ok "separators: $(head -c 200 "$RUNS/slashes/err") / $(head -c 200 "$RUNS/backslashes/err")"
fi
rm -rf "$WINEPREFIX/drive_c/skyrune-slashes" "$WINEPREFIX/drive_c/skyrune-backslashes"
# --version names the host the Windows libcdio was built for.
windows_run version --version
if grep -qF 'libcdio and libiso9660 2.1.0 x86_64-w64-mingw32 (ISO 9660 images)' "$RUNS/version/out" &&
  ! grep -q linux "$RUNS/version/out"; then
  ok "version: $(grep libcdio "$RUNS/version/out" | tr -d '\r')"
else
  not_ok "version: $(cat "$RUNS/version/out")"
fi

step "Ctrl-C: the temporaries go and the program ends with 130, as on Linux"
# SIGINT reaches a program under Wine as a console Ctrl-C event. It is sent
# as soon as a temporary file shows: the large disc while its pictures are
# written (eight at once), and the inserter while it copies a large image
# and while it writes the changed archives of a folder.
cmake --build "$LINUX" -j "$(nproc)" --target skyrune-bench-disc > "$BUILD/bench-disc-build.log" ||
  { cat "$BUILD/bench-disc-build.log"; exit 1; }
"$LINUX/bench/skyrune-bench-disc" "$DISCS/large" > /dev/null
cp -r "$DISCS/demo" "$DISCS/filled"
head -c 300000000 /dev/zero > "$DISCS/filled/FILLER.DAT"
make_iso "$DISCS/filled" filled.iso off on
# interrupted NAME FOLDER COMMAND...: the status and the temporaries left.
# With fill_first=1 the command first runs to its end, so that the files it
# writes are there to be replaced: on Linux a new picture has no name until
# it takes its own, and only one that replaces a file shows under a private
# name first.
interrupted() {
  local name=$1 folder=$2 result
  shift 2
  rm -rf "$folder" && mkdir -p "$folder"
  [ -z "${fill_first:-}" ] || "$@" > /dev/null 2>&1 || true
  result=$(/usr/bin/python3 tests/support/interrupt_run.py "$folder" "$@")
  if [ "$result" = 130 ]; then
    ok "$name: status 130, no temporary file left"
  elif [ "$result" = "ended first" ]; then
    echo "  (${name}: the run ended before a temporary file could be seen)"
  else
    not_ok "$name: status and temporaries left: $result"
  fi
}
fill_first=1 interrupted interrupt-extract-linux "$RUNS/interrupt/linux" "$LINUX/skyrune-extract" "$DISCS/large" -o "$RUNS/interrupt/linux" -j 8
interrupted interrupt-extract-windows "$RUNS/interrupt/windows" wine "$BUILD/skyrune-extract.exe" \
  "$(winepath -w "$DISCS/large")" -o "$(winepath -w "$RUNS/interrupt/windows")" -j 8
interrupted interrupt-insert-linux "$RUNS/interrupt-insert/linux" "$LINUX/skyrune-insert" "$IMAGES/filled.iso" \
  "$RUNS/insert-pictures/windows" -o "$RUNS/interrupt-insert/linux/patched.iso"
interrupted interrupt-insert-windows "$RUNS/interrupt-insert/windows" wine "$BUILD/skyrune-insert.exe" \
  "$(winepath -w "$IMAGES/filled.iso")" "$(winepath -w "$RUNS/insert-pictures/windows")" \
  -o "$(winepath -w "$RUNS/interrupt-insert/windows")\\patched.iso"
# A folder SOURCE: the temporary folder that gathers the changed archives
# goes with the archives being written in it. Every picture of the large
# disc is edited, so that each of its archives is written anew.
large_pictures=$RUNS/interrupt-large-pictures
"$LINUX/skyrune-extract" "$DISCS/large" -o "$large_pictures" -q 2> /dev/null
/usr/bin/python3 - "$large_pictures" << 'EOF'
import glob, sys
from PIL import Image, ImageDraw
for path in glob.glob(sys.argv[1] + "/*.bmp"):
    picture = Image.open(path)
    if picture.mode == "P":
        ImageDraw.Draw(picture).rectangle([8, 8, picture.width // 2, picture.height // 3], fill=3)
        picture.save(path)
EOF
interrupted interrupt-insert-folder-linux "$RUNS/interrupt-insert-folder/linux" "$LINUX/skyrune-insert" "$DISCS/large" \
  "$large_pictures" -o "$RUNS/interrupt-insert-folder/linux/patched"
interrupted interrupt-insert-folder-windows "$RUNS/interrupt-insert-folder/windows" wine "$BUILD/skyrune-insert.exe" \
  "$(winepath -w "$DISCS/large")" "$(winepath -w "$large_pictures")" \
  -o "$(winepath -w "$RUNS/interrupt-insert-folder/windows")\\patched"
rm -rf "$DISCS/large" "$DISCS/filled" "$IMAGES/filled.iso" "$large_pictures"

wineserver -k 2> /dev/null || true

step "the ZIP: the program, LICENSE.txt and README.txt (the Windows section, then README.md, CRLF line ends), the licences of what it links and its source"
(cd "$BUILD" && rm -f skyrune-extract-*-win64.zip && cpack -G ZIP > cpack.log) || { cat "$BUILD/cpack.log"; exit 1; }
version=$(sed -n 's/^project(skyrune_extract VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
if zip_report=$(python3 - "$BUILD"/skyrune-extract-*-win64.zip "$version" LICENSE doc/windows-intro.md README.md <<'EOF'
import sys, zipfile
zip_path, version = sys.argv[1:3]
licence, intro, readme = (open(p, 'rb').read() for p in sys.argv[3:])
with zipfile.ZipFile(zip_path) as z:
    files = {name.split('/', 1)[1]: z.read(name) for name in z.namelist()}
want = {'LICENSE.txt': licence, 'README.txt': b'\xef\xbb\xbf' + intro + readme}
# Beside them, the licences of what the program links and its source.
others = ['skyrune-extract.exe', 'skyrune-insert.exe', 'NOTICES.txt', 'licences/libcdio-COPYING.txt',
          'licences/libcdio-AUTHORS.txt', 'licences/libcdio-notices.txt', 'licences/mingw-w64-runtime-and-winpthreads.txt',
          'licences/gcc-runtime.txt', 'source/libcdio_2.1.0.orig.tar.bz2', f'source/skyrune-extract-{version}-source.tar.gz']
others += ['licences/libimagequant-COPYRIGHT.txt', 'source/libimagequant_2.17.0.orig.tar.gz']
# The demo disc maker, to try the tool without a disc.
others.append('skyrune-demo-disc.exe')
files = {name: text for name, text in files.items() if not name.endswith('/') and name}
problems = [] if sorted(files) == sorted([*want, *others]) else [f'files {sorted(files)}']
for name, source in want.items():
    text = files.get(name, b'')
    if text.count(b'\n') != text.count(b'\r\n') or text.count(b'\r') != text.count(b'\r\n'):
        problems.append(f'{name}: a line not ended by CR LF')
    if text.replace(b'\r\n', b'\n') != source:
        problems.append(f'{name}: not made of its sources')
print('; '.join(problems) or ' '.join(sorted(files)))
sys.exit(1 if problems else 0)
EOF
); then ok "ZIP holds $zip_report"; else not_ok "ZIP: $zip_report"; fi
# The source inside is the tree that was built, with the scripts that fetch
# and build libcdio.
zip=$(ls "$BUILD"/skyrune-extract-*-win64.zip)
unzip -p "$zip" "*/source/skyrune-extract-$version-source.tar.gz" | tar tz | sed 's,^[^/]*/,,' > "$BUILD/zip-source.list"
if grep -qxF scripts/fetch_debian_orig.sh "$BUILD/zip-source.list" && grep -qxF cmake/libcdio_windows.cmake "$BUILD/zip-source.list" &&
  grep -qxF disc/iso_drive.cpp "$BUILD/zip-source.list"; then
  ok "the project source in the ZIP: $(wc -l < "$BUILD/zip-source.list") files, the libcdio build scripts among them"
else
  not_ok "the project source in the ZIP lacks the build scripts or the readers"
fi

step "the ZIP's libimagequant: its licence, its checked source tarball and the files that build it"
liq=$BUILD/zip-libimagequant
rm -rf "$liq" && mkdir -p "$liq"
unzip -q -j -d "$liq" "$zip" "*/licences/libimagequant-COPYRIGHT.txt" "*/source/libimagequant_2.17.0.orig.tar.gz" \
  "*/NOTICES.txt" || true
if echo "9f6cc50182be4d2ece75118aa0b0fd3e9bbad06e94fd6b9eb3a4c08129c2dd26  $liq/libimagequant_2.17.0.orig.tar.gz" |
  sha256sum --check --status &&
  tar xzOf "$liq/libimagequant_2.17.0.orig.tar.gz" libimagequant-2.17.0/COPYRIGHT > "$liq/COPYRIGHT" &&
  cmp -s "$liq/COPYRIGHT" "$liq/libimagequant-COPYRIGHT.txt" &&
  grep -q 'GNU GENERAL PUBLIC LICENSE' "$liq/libimagequant-COPYRIGHT.txt" &&
  grep -q 'libimagequant 2\.17\.0' "$liq/NOTICES.txt"; then
  ok "libimagequant: the tarball Debian distributes, its COPYRIGHT (GPL version 3) as the licence, named in NOTICES.txt"
else
  not_ok "libimagequant: the tarball, its licence or its notice in NOTICES.txt is wrong"
fi
missing=$(for f in scripts/fetch_debian_orig.sh cmake/debian_orig.cmake cmake/libimagequant_windows.cmake cmake/libimagequant_stable_sort.c; do
  grep -qxF "$f" "$BUILD/zip-source.list" || echo "$f"
done)
if [ -z "$missing" ]; then
  ok "the project source in the ZIP carries the files that fetch and build libimagequant"
else
  not_ok "the project source in the ZIP lacks $(echo $missing)"
fi

step "README.txt's round trip without a disc, its cmd.exe commands run with the ZIP's programs"
# The indented command lines of its section "Trying it without a disc", run
# in a folder where the ZIP was unpacked; between them the edit it asks for.
trial=$RUNS/readme-trial
rm -rf "$trial" && mkdir -p "$trial/zip"
unzip -q "$zip" -d "$trial/zip"
unpacked=$(dirname "$(find "$trial/zip" -name skyrune-demo-disc.exe | head -1)")
unzip -p "$zip" '*/README.txt' | tr -d '\r' |
  sed -n '/^## Trying it without a disc$/,/^## /p' | sed -n 's/^    \(skyrune-[a-z-]*\.exe .*\)$/\1/p' > "$trial/commands"
# run_readme_commands FIRST LAST: those lines of the commands in one batch
# file; its status is the last command's.
run_readme_commands() {
  sed -n "$1,$2p" "$trial/commands" | sed 's/$/\r/' > "$unpacked/trial.bat"
  (cd "$unpacked" && wine cmd /c trial.bat >> "$trial/out" 2>> "$trial/err" < /dev/null)
}
if [ "$(sed 's/ .*//' "$trial/commands" | tr '\n' ' ')" = "skyrune-demo-disc.exe skyrune-extract.exe skyrune-insert.exe " ]; then
  ok "README.txt: the round trip as $(wc -l < "$trial/commands") cmd.exe commands: $(tr '\n' ';' < "$trial/commands")"
  status=0
  run_readme_commands 1 2 || status=$?
  # The demo's archive I2102 is broken on purpose: the extractor exits 1.
  [ "$status" = 1 ] && [ -f "$unpacked/pics/DEMO05.bmp" ] || not_ok "README.txt: extracting the demo: status $status"
  /usr/bin/python3 tests/support/edit_pictures.py rectangle "$unpacked/pics/DEMO05.bmp" 3
  status=0
  run_readme_commands 3 3 || status=$?
  LC_ALL=C "$LINUX/skyrune-insert" "$unpacked/demo" "$unpacked/pics" -o "$trial/linux-patched" > /dev/null 2>&1 || true
  if [ "$status" = 0 ] && [ "$(cd "$unpacked/patched" && find . -type f)" = ./IMAGE/ILLUST/I05.BIN ] &&
    diff -r "$trial/linux-patched" "$unpacked/patched" > /dev/null; then
    ok "README.txt: the patched folder holds the edited archive, as the Linux build writes it"
  else
    not_ok "README.txt: inserting: status $status, patched: $(cd "$unpacked" && find patched -type f 2> /dev/null | tr '\n' ' ')"
    head -c 500 "$trial/err"
  fi
else
  not_ok "README.txt: its round trip is not the three commands: $(cat "$trial/commands")"
fi
wineserver -k 2> /dev/null || true

step "done"
echo "Windows build under Wine compared with the Linux build (runs in $RUNS):"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
