"""Fails when a source file includes a header of a folder above its own.

The layers, bottom first: host/, then report/, then picture/ (the decoded
picture and the encoders' output, below them all), then pixel/, bmp/, png/
and disc/ (side by side, none including another), then archive/, then output/,
then front/ (what both programs share), then its two rooms front/extract/
and front/insert/ (side by side); and no include circle among the files of
one folder; and no file-system call outside host/ and disc/. Tests,
benchmarks, fuzz targets, the fixture and the demo sit outside and may
include any of them.
"""
import pathlib
import re
import sys

LAYERS = {
    "host": 0, "report": 1, "picture": 2, "pixel": 3, "bmp": 3, "png": 3, "disc": 3, "archive": 4, "output": 5,
    "front": 6, "front/extract": 7, "front/insert": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:front/(?:extract|insert)(?=/))|[a-z_]+)/[^"]+"', re.M)
# The system's files are reached through host/ and disc/ alone.
FILE_CALL = re.compile(r"std::filesystem|#\s*include\s*<(?:filesystem|fstream)>|\b_?w?fopen\(|(?<![\w>])::open\(|\bCreateFileW?\(")
FILE_LAYERS = ("host", "disc")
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
        if folder in FILE_LAYERS:
            continue
        for source in sorted((root / folder).glob("*.*")):
            if FILE_CALL.search(source.read_text(errors="replace")):
                faults.append(f"{source.relative_to(root)} calls the file system, which only host/ and disc/ do")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} upward includes, circles or file-system calls out of place")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
