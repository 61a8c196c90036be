#!/usr/bin/python3
"""Draws the pictures of a disc of menus, fonts, staff rolls and other flat
pictures, and cuts them into tiles as photo_disc.py does.

usage: drawn_disc.py OUT_FOLDER
Each picture is drawn with Pillow: flat fills and outlines, anti-aliased text
in DejaVu (Debian's fonts-dejavu-core), gradients, grids, colour bars, and in
some pictures transparent areas, which take palette index 0 (clear in the
stored alpha of a 32-bit palette). The drawing is quantised without
dithering to 256 or 16 colours. The output is photo_disc.py's: tiles and
manifest.txt for make_photo_disc.cpp, at the same archives and sides.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photo_disc  # noqa: E402

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
WORDS = ["START", "OPTIONS", "LOAD", "SAVE", "CONTINUE", "GALLERY", "SOUND", "MUSIC", "EXIT", "STATUS",
         "Producer", "Director", "Art", "Programming", "Scenario", "Thanks", "Items", "Magic", "Equip"]


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def colour(n, k):
    return ((n * 97 + k * 53) % 256, (n * 41 + k * 131) % 256, (n * 173 + k * 29) % 256)


def gradient(width, height, a, b, vertical):
    line = Image.new("RGB", (256, 1))
    line.putdata([tuple(a[c] + (b[c] - a[c]) * i // 255 for c in range(3)) for i in range(256)])
    g = line.resize((height if vertical else width, 1), Image.Resampling.BILINEAR)
    if vertical:
        g = g.transpose(Image.Transpose.ROTATE_270)
    return g.resize((width, height), Image.Resampling.NEAREST)


def menu(n, w, h, d, backed):
    if not backed:
        d.rectangle((0, 0, w, h), fill=colour(n, 0))
    f = font(max(10, h // 16), bold=n % 2 == 0)
    rows = 6
    for i in range(rows):
        top = h // 8 + i * (h * 3 // 4) // rows
        box = (w // 6, top, w * 5 // 6, top + h // 10)
        d.rounded_rectangle(box, radius=h // 40, fill=colour(n, 1 + i % 2), outline=colour(n, 3), width=2)
        d.text((box[0] + w // 20, top + h // 60), WORDS[(n + i) % len(WORDS)], font=f, fill=colour(n, 4))


def staff_roll(n, w, h, d, backed):
    d.rectangle((0, 0, w, h), fill=(8, 8, 16))
    y = h // 20
    for i in range(40):
        size = max(9, h // (20 if i % 4 == 0 else 32))
        f = font(size, bold=i % 4 == 0)
        text = WORDS[(n + i) % len(WORDS)] + ("" if i % 4 == 0 else f"  {WORDS[(n * 3 + i) % len(WORDS)].lower()}")
        d.text((w // 2, y), text, font=f, fill=(240, 240, 255) if i % 4 else (255, 200, 80), anchor="mt")
        y += size * 3 // 2
        if y > h:
            break


def font_sheet(n, w, h, d, backed):
    cell = max(16, w // 16)
    f = font(cell * 3 // 4)
    for i in range(256):
        x, y = (i % 16) * cell, (i // 16) * cell
        if y >= h:
            break
        ch = chr(33 + (i + n) % 94)
        d.text((x + cell // 2, y + cell // 2), ch, font=f, fill=(255, 255, 255, 255), anchor="mm")


def tile_grid(n, w, h, d, backed):
    cell = 16 << (n % 3)
    f = font(max(8, cell // 3))
    for y in range(0, h, cell):
        for x in range(0, w, cell):
            k = (x // cell + y // cell * 7 + n) % 5
            d.rectangle((x, y, x + cell - 1, y + cell - 1), fill=None if backed else colour(n, k), outline=(0, 0, 0))
            d.text((x + 2, y + 2), f"{(x // cell + y // cell * (w // cell)) % 1000}", font=f, fill=(255, 255, 255))


def bars(n, w, h, d, backed):
    steps = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0), (192, 0, 192), (192, 0, 0), (0, 0, 192)]
    for i, c in enumerate(steps):
        d.rectangle((i * w // 7, 0, (i + 1) * w // 7, h * 2 // 3), fill=c)
    for i in range(8):
        d.ellipse((i * w // 8, h * 2 // 3, (i + 1) * w // 8 - 4, h - 4), fill=colour(n, i), outline=(255, 255, 255))
    d.polygon([(w // 2, h // 8), (w * 3 // 4, h // 2), (w // 4, h // 2)], outline=(0, 0, 0), fill=(255, 255, 0))


def window(n, w, h, d, backed):
    d.rectangle((0, 0, w, h), fill=(0, 0, 0, 0))
    d.rounded_rectangle((w // 10, h // 10, w * 9 // 10, h * 9 // 10), radius=w // 30, fill=colour(n, 2),
                        outline=(255, 255, 255), width=3)
    d.rectangle((w // 10 + 4, h // 10 + 4, w * 9 // 10 - 4, h // 10 + h // 12), fill=colour(n, 5))
    f = font(max(10, h // 20), bold=True)
    d.text((w // 2, h // 10 + h // 24), WORDS[n % len(WORDS)], font=f, fill=(255, 255, 255), anchor="mm")
    for i in range(12):
        x, y = w // 8 + (i % 4) * w // 5, h // 4 + (i // 4) * h // 5
        d.rectangle((x, y, x + w // 8, y + h // 8), fill=colour(n, 6 + i % 3), outline=(0, 0, 0))


DRAWINGS = [menu, staff_roll, font_sheet, tile_grid, bars, window]
GRADIENT_BACKED = {menu, tile_grid}
TRANSPARENT = {font_sheet, window}


class DrawnDisc(photo_disc.Disc):
    def __init__(self, out):
        self.out = out
        self.lines = []
        self.pictures = 0

    def quantised(self, width, height, colours):
        n = self.pictures
        self.pictures += 1
        draw = DRAWINGS[n % len(DRAWINGS)]
        picture = Image.new("RGBA", (width, height), (0, 0, 0, 0 if draw in TRANSPARENT else 255))
        backed = draw in GRADIENT_BACKED and n % 12 >= 6
        if backed:
            picture.paste(gradient(width, height, colour(n, 7), colour(n, 8), n % 2 == 0).convert("RGBA"))
        draw(n, width, height, ImageDraw.Draw(picture), backed)
        if draw is menu:
            # A band of gradient over the lower part, as behind a menu's help line.
            band = gradient(width, height // 6, colour(n, 9), colour(n, 10), False)
            picture.paste(band.convert("RGBA"), (0, height - height // 6))
        clear = picture.getchannel("A").point(lambda a: 255 if a < 128 else 0)
        rgb = picture.convert("RGB")
        # Index 0 is kept for the clear pixels; the colours take the others.
        quant = rgb.quantize(colors=colours - 1, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        palette = quant.getpalette()[: (colours - 1) * 3]
        palette = palette + [0] * ((colours - 1) * 3 - len(palette))
        indices = quant.point(lambda i: i + 1)
        indices.paste(0, mask=clear)
        return indices.tobytes(), bytes([0, 0, 0] + palette)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    d = DrawnDisc(out)
    # The alpha of a 32-bit palette: index 0 clear, the rest opaque.
    photo_disc.alpha_of = lambda variant: bytes([0x00] + [0x80] * 255)
    d.singles("ILLUST/I00.BIN", "S", "pal32", 512, 12)
    d.singles("ILLUST/I01.BIN", "K", "pal16", 512, 12)
    d.groups("ILLUST/I02.BIN", "N", "nibble", 256, 3, 1, 12)
    d.pairs("ILLUST/I03.BIN", "P", "pal32", 6)
    d.groups("ILLUST/I05.BIN", "W", "pal32", 256, 4, 3, 2)
    d.groups("ILLUST/I07.BIN", "T", "pal16", 256, 3, 4, 2)
    d.groups("ILLUST/I08.BIN", "M", "nibble", 256, 3, 4, 2)
    d.singles("ILLUST/I19/I1900.BIN", "L", "pal32", 1024, 3)
    d.pairs("OPT.BIN", "OP", "pal32", 3)
    d.pairs("PB.BIN", "PB", "pal16", 3)
    d.pairs("T00.BIN", "TZ", "pal32", 3)
    d.singles("STF.BIN", "F", "pal32", 512, 6)
    d.write_manifest()
    print(f"{d.pictures} pictures, {len(d.lines)} tiles")


if __name__ == "__main__":
    main()
