"""Fails when a source file includes a header of a folder above its own.

The layers, bottom first: host/, then report/, then pixel/, bmp/, png/ and
disc/ (side by side, none including another), then archive/, then output/,
then front/ (what both programs share), then its two rooms front/extract/
and front/insert/ (side by side); and no include circle among the files of
one folder. Tests,
benchmarks, fuzz targets, the fixture and the demo sit outside and may
include any of them.
"""
import pathlib
import re
import sys

LAYERS = {
    "host": 0, "report": 1, "pixel": 2, "bmp": 2, "png": 2, "disc": 2, "archive": 3, "output": 4, "front": 5,
    "front/extract": 6, "front/insert": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:front/(?:extract|insert)(?=/))|[a-z_]+)/[^"]+"', re.M)
INCLUDE_PATH = re.compile(r'^\s*#\s*include\s+"([a-z_]+/[^"]+)"', re.M)


def circles_in(folder, root):
    """Include circles among the files of one folder (a.h -> b.h -> a.h)."""
    edges = {}
    rel = folder.relative_to(root).as_posix() + "/"
    for source in sorted(folder.glob("*.*")):
        text = source.read_text(errors="replace")
        own = [f for f in INCLUDE_PATH.findall(text) if f.startswith(rel) and "/" not in f[len(rel):]]
        edges[rel + source.name] = own
    faults, state = [], {}

    def visit(node, path):
        state[node] = "open"
        for nxt in edges.get(node, []):
            if state.get(nxt) == "open":
                faults.append(" -> ".join(path[path.index(nxt):] + [nxt]) + " is a circle")
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in edges:
        if node not in state:
            visit(node, [node])
    return faults


def main(root):
    faults = []
    for folder, level in LAYERS.items():
        for source in sorted((root / folder).glob("*.*")):
            for included in INCLUDE.findall(source.read_text(errors="replace")):
                if included not in LAYERS:
                    faults.append(f"{source.relative_to(root)} includes {included}/, which is no layer")
                elif included != folder and LAYERS[included] >= level:
                    faults.append(f"{source.relative_to(root)} includes {included}/, which is not below it")
    for folder in LAYERS:
        faults += circles_in(root / folder, root)
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} upward includes or circles")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
