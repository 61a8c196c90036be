#!/usr/bin/python3
"""Checks that two folders of PNG files hold the same pictures: for each file
of the first folder, the file of the same path in the second has the same
mode, size, palette, transparency and pixel values (palette indices for
palette pictures), as Pillow decodes them. The bytes may differ. With
--colours only each pixel's colour and alpha must be the same (as between
a default PNG and its --png-optimize one).

usage: png_same_pictures.py [--colours] FOLDER_A FOLDER_B
Prints the number of files compared and each difference; exits 1 on any.
"""
import os
import sys

from PIL import Image


def decoded(path, colours):
    with Image.open(path) as image:
        image.load()
        if colours:
            return (image.size, image.convert("RGBA").tobytes())
        return (image.mode, image.size, image.getpalette(), image.info.get("transparency"), image.tobytes())


def main(first, second, colours=False):
    compared, differ = 0, 0
    for root, _, files in os.walk(first):
        for name in sorted(files):
            if not name.lower().endswith(".png"):
                continue
            path = os.path.join(root, name)
            other = os.path.join(second, os.path.relpath(path, first))
            compared += 1
            if not os.path.exists(other):
                print(f"missing: {other}")
                differ += 1
            elif decoded(path, colours) != decoded(other, colours):
                print(f"differs: {os.path.relpath(path, first)}")
                differ += 1
    print(f"{compared} files compared, {differ} differ")
    return 1 if differ or not compared else 0


if __name__ == "__main__":
    colours = "--colours" in sys.argv
    folders = [a for a in sys.argv[1:] if a != "--colours"]
    sys.exit(main(folders[0], folders[1], colours))
