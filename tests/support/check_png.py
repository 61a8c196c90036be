#!/usr/bin/python3
"""Checks a PNG against the BMP of the same picture.

usage: check_png.py PNG BMP TRANSPARENCY [colours]
Both are decoded with Pillow: the PNG must be an indexed image of the BMP's
bit depth and size with the same palette indices and RGB palette, its
transparency (tRNS) must be TRANSPARENCY (hex bytes, or "none" for no tRNS
chunk), and pngcheck must pass it. With "colours" (a --png-optimize file)
only each pixel's colour and alpha must be the BMP's, with TRANSPARENCY
giving the alpha of the BMP's entries; the palette must hold each colour
once and only colours in use, at the fewest bits that hold them, unless the
file is the default's (the BMP's indices at its depth, its palette cut
after the last entry in use), which --png-optimize keeps where no reduced
file is smaller. Exit status 0 when everything matches.
"""
import struct
import subprocess
import sys

from PIL import Image


def chunks_of(raw):
    at = 8
    while at + 8 <= len(raw):
        length, kind = struct.unpack_from(">I4s", raw, at)
        yield kind, raw[at + 8 : at + 8 + length]
        at += 12 + length


def check_colours(png_path, bmp_path, transparency, raw):
    png, bmp = Image.open(png_path), Image.open(bmp_path)
    png.load()
    bmp.load()
    if raw[25] != 3 or png.mode != "P" or png.size != bmp.size:
        sys.exit(f"{png_path}: colour type {raw[25]} mode {png.mode} size {png.size}, expected 3, P, {bmp.size}")
    alpha = b"" if transparency == "none" else bytes.fromhex(transparency)
    indices = bmp.tobytes()
    want = bmp.convert("RGB").convert("RGBA")
    want.putalpha(Image.frombytes("L", bmp.size, bytes(alpha[i] if i < len(alpha) else 255 for i in indices)))
    if png.convert("RGBA").tobytes() != want.tobytes():
        sys.exit(f"{png_path}: colours or alpha differ from the BMP's")
    chunks = dict(chunks_of(raw))
    plte, trns = chunks[b"PLTE"], chunks.get(b"tRNS", b"")
    entries = len(plte) // 3
    with open(bmp_path, "rb") as f:
        bmp_bpp = struct.unpack_from("<H", f.read(30), 28)[0]
    same_palette = png.getpalette()[: 3 * entries] == bmp.getpalette()[: 3 * entries]
    if raw[24] == bmp_bpp and png.tobytes() == indices and same_palette:
        if entries != max(indices) + 1:
            sys.exit(f"{png_path}: the default's palette of {entries} entries, {max(indices) + 1} in use")
        return
    rgba = [tuple(plte[3 * i : 3 * i + 3]) + (trns[i] if i < len(trns) else 255,) for i in range(entries)]
    if len(set(rgba)) != entries:
        sys.exit(f"{png_path}: a colour appears twice in the palette {rgba}")
    used = {i for i, n in enumerate(png.histogram()[:entries]) if n}
    if len(used) != entries:
        sys.exit(f"{png_path}: {entries - len(used)} palette entries unused")
    smallest = next(d for d in (1, 2, 4, 8) if entries <= 1 << d)
    if raw[24] != smallest:
        sys.exit(f"{png_path}: depth {raw[24]} for {entries} colours, expected {smallest}")


def main():
    png_path, bmp_path, transparency, *mode = sys.argv[1:]
    checked = subprocess.run(["pngcheck", "-q", png_path], capture_output=True, text=True)
    if checked.returncode != 0:
        sys.exit(f"pngcheck: {checked.stdout.strip()}")
    if mode == ["colours"]:
        with open(png_path, "rb") as f:
            check_colours(png_path, bmp_path, transparency, f.read())
        return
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
