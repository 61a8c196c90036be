#!/usr/bin/python3
"""Cuts real photographs into the tiles of a disc of about 150 pictures.

usage: photo_disc.py PHOTO_FOLDER OUT_FOLDER
Each picture is a photograph fitted to the picture's size and quantised with
Pillow to 256 or 16 colours with Floyd-Steinberg dithering, then cut into its
tiles. OUT_FOLDER receives one file of linear pixels, one of RGB colours and
(32-bit palettes) one of stored alpha per tile, and manifest.txt with a line
per tile: ARCHIVE COUNT ENTRY FORMAT SIDE PIXELS COLOURS ALPHA|-, which
make_photo_disc.cpp turns into archives.
"""
import os
import sys

from PIL import Image, ImageOps

PHOTOS = ["astronaut.png", "coffee.png", "chelsea.png", "motorcycle_left.png", "motorcycle_right.png",
          "rocket.jpg", "hubble_deep_field.jpg", "retina.jpg", "ihc.png", "camera.png", "moon.png",
          "coins.png", "grass.png", "gravel.png", "brick.png"]


# Stored alpha of a 32-bit palette (0x80 is opaque): all opaque, a clear
# colour 0, a clear colour 0 and 15 half-clear ones, or every third colour
# clear and every third half clear.
def alpha_of(variant):
    if variant % 4 == 0:
        return bytes([0x80] * 256)
    if variant % 4 == 1:
        return bytes([0x00] + [0x80] * 255)
    if variant % 4 == 2:
        return bytes([0x00] + [0x40] * 15 + [0x80] * 240)
    return bytes((0x00, 0x40, 0x80)[i % 3] for i in range(256))


class Disc:
    def __init__(self, photo_folder, out):
        self.photos = [Image.open(os.path.join(photo_folder, p)).convert("RGB") for p in PHOTOS]
        self.out = out
        self.lines = []
        self.pictures = 0

    def quantised(self, width, height, colours):
        n = self.pictures
        self.pictures += 1
        photo = self.photos[n % len(self.photos)]
        centre = ((n * 37 % 100) / 100, (n * 61 % 100) / 100)
        fitted = ImageOps.fit(photo, (width, height), Image.Resampling.LANCZOS, centering=centre)
        rgb = fitted.quantize(colors=colours, dither=Image.Dither.NONE).getpalette()[: colours * 3]
        rgb = rgb + [0] * (colours * 3 - len(rgb))
        # Entries past the picture's colours repeat colour 0, so that an index
        # the dithering picks there can be folded onto 0.
        palette = Image.new("P", (1, 1))
        palette.putpalette(rgb + rgb[:3] * (256 - colours))
        dithered = fitted.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG)
        fold = bytes(range(colours)) + bytes(256 - colours)
        return dithered.tobytes().translate(fold), bytes(rgb)

    def picture(self, archive, count, stem, fmt, side, cols, rows, names):
        colours = 16 if fmt == "nibble" else 256
        width = cols * side
        indices, rgb = self.quantised(width, rows * side, colours)
        alpha = alpha_of(self.pictures) if fmt == "pal32" else None
        for t, name in enumerate(names):
            x, y = (t % cols) * side, (t // cols) * side
            tile = b"".join(indices[(y + r) * width + x : (y + r) * width + x + side] for r in range(side))
            if fmt == "nibble":
                tile = bytes((tile[i] << 4) | tile[i + 1] for i in range(0, len(tile), 2))
            self.tile(archive, count, name, fmt, side, tile, rgb, alpha)

    def tile(self, archive, count, name, fmt, side, pixels, rgb, alpha):
        base = os.path.join(self.out, f"{len(self.lines):04d}")
        with open(base + ".pix", "wb") as f:
            f.write(pixels)
        with open(base + ".rgb", "wb") as f:
            f.write(rgb)
        alpha_path = "-"
        if alpha is not None:
            alpha_path = base + ".alpha"
            with open(alpha_path, "wb") as f:
                f.write(alpha)
        # `count` is also the number of entries walked: 256 more keeps the
        # group size (count modulo 256) and lets every entry be walked.
        self.lines.append(f"{archive} {count + 256} {name} {fmt} {side} {base}.pix {base}.rgb {alpha_path}")

    def singles(self, archive, prefix, fmt, side, n):
        for i in range(n):
            self.picture(archive, 1, prefix, fmt, side, 1, 1, [f"{prefix}{i:02d}.TM2"])

    def groups(self, archive, prefix, fmt, side, cols, rows, n, count=None):
        tiles = cols * rows
        for i in range(n):
            names = [f"{prefix}{i:02d}_{t:02d}" for t in range(tiles)]
            self.picture(archive, count or tiles, prefix, fmt, side, cols, rows, names)

    def pairs(self, archive, prefix, fmt, n):
        self.groups(archive, prefix, fmt, 512, 2, 1, n, count=2)

    def write_manifest(self):
        with open(os.path.join(self.out, "manifest.txt"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def main():
    photo_folder, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    d = Disc(photo_folder, out)
    d.singles("ILLUST/I00.BIN", "S", "pal32", 512, 30)
    d.singles("ILLUST/I01.BIN", "K", "pal16", 512, 30)
    d.groups("ILLUST/I02.BIN", "N", "nibble", 256, 3, 1, 30)
    d.pairs("ILLUST/I03.BIN", "P", "pal32", 20)
    d.groups("ILLUST/I05.BIN", "W", "pal32", 256, 4, 3, 3)
    d.groups("ILLUST/I07.BIN", "T", "pal16", 256, 3, 4, 3)
    d.groups("ILLUST/I08.BIN", "M", "nibble", 256, 3, 4, 3)
    d.groups("ILLUST/I09.BIN", "R", "pal32", 512, 3, 1, 3)
    d.singles("ILLUST/I19/I1900.BIN", "L", "pal32", 1024, 5)
    d.pairs("ILLUST/I20/I2000.BIN", "Q", "pal16", 5)
    d.groups("ILLUST/I21/I2100.BIN", "U", "nibble", 256, 3, 1, 5)
    d.pairs("OPT.BIN", "OP", "pal32", 5)
    d.pairs("PB.BIN", "PB", "pal16", 5)
    d.pairs("T00.BIN", "TZ", "pal32", 5)
    d.singles("STF.BIN", "F", "pal32", 512, 5)
    d.write_manifest()
    print(f"{d.pictures} pictures, {len(d.lines)} tiles")


if __name__ == "__main__":
    main()
