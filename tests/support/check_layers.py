"""Fails when a source file includes a header of a folder above its own.

The layers, bottom first: host/, then report/, then pixel/, bmp/, png/ and
disc/ (side by side, none including another), then archive/, then output/,
then front/. Tests,
benchmarks, fuzz targets, the fixture and the demo sit outside and may
include any of them.
"""
import pathlib
import re
import sys

LAYERS = {"host": 0, "report": 1, "pixel": 2, "bmp": 2, "png": 2, "disc": 2, "archive": 3, "output": 4, "front": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def main(root):
    faults = []
    for folder, level in LAYERS.items():
        for source in sorted((root / folder).glob("*.*")):
            for included in INCLUDE.findall(source.read_text(errors="replace")):
                if included not in LAYERS:
                    faults.append(f"{source.relative_to(root)} includes {included}/, which is no layer")
                elif included != folder and LAYERS[included] >= level:
                    faults.append(f"{source.relative_to(root)} includes {included}/, which is not below it")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} upward includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
