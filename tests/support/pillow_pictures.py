#!/usr/bin/python3
"""Writes pictures of every kind Pillow saves as PNG or BMP, for the readers' test.

usage: pillow_pictures.py FOLDER
For each picture NAME (x.png or x.bmp) it writes NAME.rgba, the picture's
R, G, B, A bytes as they were before saving, and for palette pictures
NAME.idx, one palette index per pixel, which the readers must keep.
"""
import pathlib
import sys

from PIL import Image, ImageDraw

W, H = 13, 7


def pattern(mode, colours):
    im = Image.new(mode, (W, H))
    im.putdata([(x * 3 + y * 5) % colours for y in range(H) for x in range(W)])
    return im


def palette_picture(colours):
    im = pattern("P", colours)
    im.putpalette([v for i in range(colours) for v in (i * 40 % 256, 255 - i, i * 7 % 256)])
    return im


def rgb_picture(mode):
    im = Image.new(mode, (W, H), (10, 20, 30, 200)[: len(mode)])
    d = ImageDraw.Draw(im)
    d.rectangle((2, 1, 8, 5), fill=(250, 128, 3, 64)[: len(mode)])
    d.line((0, 6, 12, 0), fill=(0, 255, 90, 255)[: len(mode)])
    return im


def save(folder, name, im, rgba=None, **options):
    im.save(folder / name, **options)
    (folder / (name + ".rgba")).write_bytes(rgba if rgba is not None else im.convert("RGBA").tobytes())
    if im.mode == "P":
        (folder / (name + ".idx")).write_bytes(im.tobytes())
    elif im.mode == "1" and name.endswith(".bmp"):  # a BMP keeps it as a palette of two
        (folder / (name + ".idx")).write_bytes(bytes(1 if v else 0 for v in im.convert("L").tobytes()))


def main(folder):
    folder = pathlib.Path(folder)
    p256, p16, p2 = palette_picture(256), palette_picture(16), palette_picture(2)
    clear = palette_picture(256)
    clear.info["transparency"] = bytes([0, 64, 128, 200])
    save(folder, "p256.png", p256)
    save(folder, "p256-trns.png", clear, transparency=clear.info["transparency"])
    save(folder, "p16-bits4.png", p16, bits=4)
    save(folder, "p2-bits1.png", p2, bits=1)
    grey = pattern("L", 256)
    save(folder, "grey.png", grey)
    keyed = pattern("L", 256)
    keyed.info["transparency"] = 15
    save(folder, "grey-key.png", keyed, transparency=15)
    save(folder, "grey-alpha.png", Image.merge("LA", (grey, pattern("L", 97))))
    save(folder, "bilevel.png", pattern("1", 2))
    save(folder, "rgb.png", rgb_picture("RGB"))
    save(folder, "rgba.png", rgb_picture("RGBA"))
    deep = Image.new("I;16", (W, H))
    values = [(x * 4099 + y * 257 + 128 * (x % 2)) % 65536 for y in range(H) for x in range(W)]
    deep.putdata(values)
    save(folder, "grey16.png", deep,
         rgba=bytes(c for v in values for c in ((v * 255 + 32767) // 65535,) * 3 + (255,)))
    save(folder, "p256.bmp", p256)
    save(folder, "bilevel.bmp", pattern("1", 2))
    save(folder, "grey.bmp", grey)
    save(folder, "rgb.bmp", rgb_picture("RGB"))
    save(folder, "rgba.bmp", rgb_picture("RGBA"))


if __name__ == "__main__":
    main(sys.argv[1])
