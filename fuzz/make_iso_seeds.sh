#!/bin/sh
# Writes the seed corpus of fuzz_iso_image into fuzz/corpus/fuzz_iso_image/
# (checked in; run it only to renew them): small images of a disc-like tree
# written by xorriso with each kind of names, from block 16 on as the target
# reads its input. Needs xorriso.
set -eu
cd "$(dirname "$0")"
out=corpus/fuzz_iso_image
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
mkdir -p "$tree/IMAGE/ILLUST/I19" "$tree/IMAGE/ILLUST/i20"
printf 'five' > "$tree/IMAGE/ILLUST/I05.BIN"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%c", 65 + i % 26 }' > "$tree/IMAGE/ILLUST/I19/I1901.BIN"
printf 'lower' > "$tree/IMAGE/ILLUST/i20/i2001.bin"
printf 'opt' > "$tree/IMAGE/OPT.BIN"
printf 'no extension' > "$tree/README"
ln -s I05.BIN "$tree/IMAGE/ILLUST/LINK"

seed() {
  name=$1
  shift
  rm -f "$work/$name.iso"
  xorriso -report_about SORRY -padding 0 "$@" -outdev "stdio:$work/$name.iso" -map "$tree" / 2>/dev/null
  tail -c +32769 "$work/$name.iso" > "$out/$name"
}

mkdir -p "$out"
seed iso9660 -rockridge off
seed rock-ridge -rockridge on
seed joliet -rockridge off -joliet on
seed rock-ridge-joliet -rockridge on -joliet on

# Raw CD images and cue sheets, the seeds of fuzz_cd_image: the tag, then
# the same blocks (see fuzz_image.cpp).
cd_out=corpus/fuzz_cd_image
mkdir -p "$cd_out"
{ printf 'RAW1'; cat "$out/rock-ridge"; } > "$cd_out/raw-mode1"
{ printf 'RAW2'; cat "$out/joliet"; } > "$cd_out/raw-mode2"
{ printf 'CUE:FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n\000'; cat "$out/rock-ridge"; } \
  > "$cd_out/cue-mode2"
{ printf 'CUE:REM dump\r\nFILE game.bin BINARY\r\n TRACK 01 MODE1/2352\r\n  INDEX 01 00:00:00\r\n TRACK 02 AUDIO\r\n  INDEX 01 40:00:00\r\n\000'
  cat "$out/iso9660"; } > "$cd_out/cue-mode1"
