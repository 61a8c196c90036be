#!/usr/bin/python3
"""Checks the JSON Lines of a run against the disc it read and the files it wrote.

Usage: check_json.py LINES DISC OUT written|listed

Every line must parse as one JSON object. Each picture object must name
entries whose headers in the archive on the disc hold that name, size, tile
sides and palette kind, and a written picture must be the file of that name in
OUT, of its size in bytes, its width, height and bits per pixel. Every file
in OUT must have its picture object, the objects of each archive come before
its archive object and it counts those written (or listed), and the summary,
last, must count them and add up the bytes of those written. Prints what is
wrong and exits 1, or exits 0.
"""
import json
import os
import struct
import sys

CLUT_KINDS = {0x09: "rgba32", 0x08: "rgb16"}


def image_sides(path):
    with open(path, "rb") as f:
        head = f.read(40)
    if head[:2] == b"BM":
        width, height = struct.unpack_from("<ii", head, 18)
        (bpp,) = struct.unpack_from("<H", head, 28)
        return width, abs(height), bpp
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth = struct.unpack_from(">IIB", head, 16)
        return width, height, depth
    raise ValueError(path + " is neither a BMP nor a PNG")


def check_entries(picture, disc, errors):
    archive = os.path.join(disc, *picture["archive"].split("/"))
    with open(archive, "rb") as f:
        data = f.read()
    for entry in picture["entries"]:
        at = entry["offset"]
        size, = struct.unpack_from("<I", data, at + 12)
        name = data[at + 16:at + 128].split(b"\0")[0].decode("latin-1")
        width, height = struct.unpack_from("<HH", data, at + 128 + 28)
        clut = data[at + 128 + 24]
        where = "%s entry %d" % (picture["archive"], entry["index"])
        if name != entry["name"]:
            errors.append("%s: name %r on the disc, %r in the line" % (where, name, entry["name"]))
        if size != entry["size"]:
            errors.append("%s: size %d on the disc, %d in the line" % (where, size, entry["size"]))
        if (width, height) != (picture["tile_width"], picture["tile_height"]):
            errors.append("%s: tile %dx%d on the disc" % (where, width, height))
        if CLUT_KINDS.get(clut) != picture["palette"]:
            errors.append("%s: palette code %#x for %s" % (where, clut, picture["palette"]))
    indices = [e["index"] for e in picture["entries"]]
    if len(indices) != picture["tiles"] or indices != sorted(indices):
        errors.append("%s: entries %s for %d tiles" % (picture["file"], indices, picture["tiles"]))


def check_picture(picture, disc, out, mode, errors):
    check_entries(picture, disc, errors)
    crop = picture["crop"]
    if crop is not None:
        sides = (crop["width"], crop["height"])
    else:
        sides = (picture["columns"] * picture["tile_width"], picture["rows"] * picture["tile_height"])
    if sides != (picture["width"], picture["height"]):
        errors.append("%s: %dx%d, its layout gives %dx%d" % (picture["file"], picture["width"], picture["height"], *sides))
    if picture["palette_alpha"] != (picture["palette"] == "rgba32"):
        errors.append("%s: palette_alpha %s for %s" % (picture["file"], picture["palette_alpha"], picture["palette"]))
    if mode == "listed":
        if picture["status"] != "listed" or picture.get("listed") is not True:
            errors.append("%s: status %s in a listing" % (picture["file"], picture["status"]))
        return
    if picture["status"] != "written":
        return
    path = os.path.join(out, picture["file"])
    if not os.path.isfile(path):
        errors.append("%s: no such file" % picture["file"])
        return
    if os.path.getsize(path) != picture["bytes"]:
        errors.append("%s: %d bytes, %d in the line" % (picture["file"], os.path.getsize(path), picture["bytes"]))
    if image_sides(path) != (picture["width"], picture["height"], picture["bpp"]):
        errors.append("%s: the file is %s" % (picture["file"], image_sides(path)))


def main():
    lines_path, disc, out, mode = sys.argv[1:5]
    errors = []
    objects = []
    with open(lines_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            try:
                objects.append(json.loads(line))
            except ValueError as e:
                errors.append("line %d: %s" % (number, e))
    if errors:
        print("\n".join(errors))
        return 1
    files = set()
    pending = {}  # pictures of an archive not yet closed
    written = 0
    written_bytes = 0
    archives = 0
    for o in objects[:-1]:
        if o["type"] == "picture":
            check_picture(o, disc, out, mode, errors)
            if o["status"] in ("written", "listed"):
                files.add(o["file"])
                written += 1
                written_bytes += o.get("bytes", 0)
                pending[o["archive"]] = pending.get(o["archive"], 0) + 1
        elif o["type"] == "archive":
            if o["status"] != "missing":
                archives += 1
            if pending.pop(o["archive"], 0) != o["pictures"]:
                errors.append("%s: %d pictures, other counts before it" % (o["archive"], o["pictures"]))
            if (o["status"] == "ok") != (o["reason"] is None):
                errors.append("%s: status %s with reason %r" % (o["archive"], o["status"], o["reason"]))
        else:
            errors.append("unknown object %r" % o)
    summary = objects[-1] if objects else {}
    if summary.get("type") != "summary":
        errors.append("the last line is no summary")
    elif (summary["pictures"], summary["archives"]) != (written, archives):
        errors.append("summary %s for %d pictures of %d archives" % (summary, written, archives))
    elif summary["bytes"] != written_bytes:
        errors.append("summary of %d bytes for pictures of %d bytes written" % (summary["bytes"], written_bytes))
    if pending:
        errors.append("pictures without their archive: %s" % pending)
    on_disk = set(os.listdir(out)) if mode == "written" else set()
    if mode == "written" and on_disk != files:
        errors.append("files without a line: %s; lines without a file: %s" %
                      (sorted(on_disk - files), sorted(files - on_disk)))
    if errors:
        print("\n".join(errors))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
