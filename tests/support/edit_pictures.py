#!/usr/bin/python3
"""Edits extracted pictures with Pillow and checks what comes back.

usage:
  edit_pictures.py rectangle PICTURE INDEX   draws a filled rectangle of palette
                                             index INDEX, keeping the indexed mode
  edit_pictures.py text PICTURE OUT          draws a line of red text in RGB, saved as OUT
  edit_pictures.py rgba PICTURE OUT          converts to RGBA and draws a green line, saved as OUT
  edit_pictures.py bright PICTURE OUT        paints an RGB gradient of colours foreign to any palette
  edit_pictures.py resize PICTURE            halves the picture's width
  edit_pictures.py same ORIGINAL AFTER       AFTER has ORIGINAL's indices and palette colours
  edit_pictures.py nearest ORIGINAL EDITED AFTER
      AFTER has ORIGINAL's palette and, at each pixel, ORIGINAL's index when
      EDITED shows its colour there, else the first palette entry nearest to
      EDITED's colour (squared distance over R, G, B, and A where ORIGINAL
      carries transparency and EDITED is not opaque)
  edit_pictures.py close EDITED AFTER LIMIT  AFTER's colours lie within a mean
                                             distance LIMIT of EDITED's
Exit status 0 when the check holds.
"""
import sys

from PIL import Image, ImageDraw


def colours_of(im):
    """The palette of an indexed picture as (r, g, b, a) tuples."""
    raw = im.getpalette() or []
    alpha = im.info.get("transparency", b"")
    if isinstance(alpha, int):
        alpha = bytes(255 if i != alpha else 0 for i in range(256))
    out = []
    for i in range(len(raw) // 3):
        out.append((raw[3 * i], raw[3 * i + 1], raw[3 * i + 2], alpha[i] if i < len(alpha) else 255))
    return out


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "rectangle":
        im = Image.open(args[0])
        ImageDraw.Draw(im).rectangle([8, 8, im.width // 2, im.height // 3], fill=int(args[1]))
        im.save(args[0])
    elif command == "text":
        im = Image.open(args[0]).convert("RGB")
        ImageDraw.Draw(im).text((16, 16), "Translated title", fill=(255, 0, 0))
        im.save(args[1])
    elif command == "rgba":
        im = Image.open(args[0]).convert("RGBA")
        ImageDraw.Draw(im).line([0, 0, im.width - 1, im.height - 1], fill=(0, 255, 0, 255), width=5)
        im.save(args[1])
    elif command == "bright":
        im = Image.open(args[0]).convert("RGB")
        for y in range(im.height):
            for x in range(im.width):
                im.putpixel((x, y), (x * 255 // im.width, y * 255 // im.height, 255 - x * 255 // im.width))
        im.save(args[1])
    elif command == "png":
        Image.open(args[0]).save(args[1])
    elif command == "resize":
        im = Image.open(args[0])
        im.resize((im.width // 2, im.height)).save(args[0])
    elif command == "same":
        a, b = Image.open(args[0]), Image.open(args[1])
        n = len(a.getpalette()) // 3
        if list(a.getdata()) != list(b.getdata()):
            sys.exit("the indices differ")
        if colours_of(a)[:n] != colours_of(b)[:n]:
            sys.exit("the palettes differ")
    elif command == "nearest":
        original, edited, after = (Image.open(p) for p in args)
        palette = colours_of(original)
        if colours_of(after) != palette:
            sys.exit("the palette changed")
        rgba = list(edited.convert("RGBA").getdata())
        use_alpha = "transparency" in original.info and any(p[3] != 255 for p in rgba)
        count = len(palette)

        def dist(c, e):
            d = sum((c[i] - e[i]) ** 2 for i in range(3))
            return d + ((c[3] - e[3]) ** 2 if use_alpha else 0)

        stored, got = list(original.getdata()), list(after.getdata())
        cache = {}
        for i, c in enumerate(rgba):
            if dist(c, palette[stored[i]]) == 0:
                want = stored[i]
            else:
                if c not in cache:
                    cache[c] = min(range(count), key=lambda k: (dist(c, palette[k]), k))
                want = cache[c]
            if got[i] != want:
                sys.exit(f"pixel {i % after.width},{i // after.width}: index {got[i]}, expected {want}")
    elif command == "close":
        edited = list(Image.open(args[0]).convert("RGB").getdata())
        after = list(Image.open(args[1]).convert("RGB").getdata())
        mean = sum(sum((a[i] - b[i]) ** 2 for i in range(3)) ** 0.5 for a, b in zip(edited, after)) / len(edited)
        if mean > float(args[2]):
            sys.exit(f"mean colour distance {mean:.2f} above {args[2]}")
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
