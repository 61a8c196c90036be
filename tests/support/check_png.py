#!/usr/bin/python3
"""Checks a PNG against the BMP of the same picture.

usage: check_png.py PNG BMP TRANSPARENCY
Both are decoded with Pillow: the PNG must be an indexed image of the BMP's
bit depth and size with the same palette indices and RGB palette, its
transparency (tRNS) must be TRANSPARENCY (hex bytes, or "none" for no tRNS
chunk), and pngcheck must pass it. Exit status 0 when everything matches.
"""
import struct
import subprocess
import sys

from PIL import Image


def main():
    png_path, bmp_path, transparency = sys.argv[1:]
    checked = subprocess.run(["pngcheck", "-q", png_path], capture_output=True, text=True)
    if checked.returncode != 0:
        sys.exit(f"pngcheck: {checked.stdout.strip()}")
    with open(png_path, "rb") as f:
        raw = f.read()
    with open(bmp_path, "rb") as f:
        bmp_bpp = struct.unpack_from("<H", f.read(30), 28)[0]
    depth, colour_type = raw[24], raw[25]
    if (depth, colour_type) != (bmp_bpp, 3):
        sys.exit(f"{png_path}: bit depth {depth} colour type {colour_type}, expected {bmp_bpp} and 3 (palette)")
    png, bmp = Image.open(png_path), Image.open(bmp_path)
    png.load()
    bmp.load()
    if png.mode != "P" or png.size != bmp.size:
        sys.exit(f"{png_path}: mode {png.mode} size {png.size}, expected P {bmp.size}")
    if png.tobytes() != bmp.tobytes():
        sys.exit(f"{png_path}: palette indices differ from the BMP's")
    colours = 1 << bmp_bpp
    if png.getpalette()[: colours * 3] != bmp.getpalette()[: colours * 3]:
        sys.exit(f"{png_path}: palette differs from the BMP's")
    got = png.info.get("transparency")
    if isinstance(got, int):
        # Pillow's short form of a tRNS whose one clear entry is its last.
        got = b"\xff" * got + b"\x00"
    want = None if transparency == "none" else bytes.fromhex(transparency)
    if got != want:
        sys.exit(f"{png_path}: transparency {got!r}, expected {want!r}")


if __name__ == "__main__":
    main()
