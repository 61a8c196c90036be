#!/usr/bin/python3
"""Decodes a BMP with Pillow and compares it with the expected picture.

usage: check_bmp.py BMP BPP WIDTH HEIGHT INDICES PALETTE
INDICES holds one palette index per pixel, rows top to bottom; PALETTE holds
R, G, B bytes per colour. Exit status 0 when everything matches.
"""
import struct
import sys

from PIL import Image


def main():
    path, bpp, width, height, indices_path, palette_path = sys.argv[1:]
    bpp, width, height = int(bpp), int(width), int(height)
    with open(path, "rb") as f:
        raw = f.read()
    stored_bpp = struct.unpack_from("<H", raw, 28)[0]
    if stored_bpp != bpp:
        sys.exit(f"{path}: {stored_bpp} bits per pixel, expected {bpp}")
    image = Image.open(path)
    image.load()
    if image.mode != "P" or image.size != (width, height):
        sys.exit(f"{path}: mode {image.mode} size {image.size}, expected P {(width, height)}")
    with open(indices_path, "rb") as f:
        want = f.read()
    got = image.tobytes()
    if got != want:
        first = next(i for i in range(min(len(got), len(want))) if got[i] != want[i]) if len(got) == len(want) else 0
        sys.exit(f"{path}: pixels differ, first at x={first % width} y={first // width}")
    with open(palette_path, "rb") as f:
        want_palette = f.read()
    got_palette = bytes(image.getpalette()[: len(want_palette)])
    if got_palette != want_palette:
        sys.exit(f"{path}: palette differs")


if __name__ == "__main__":
    main()
