"""Runs a program with its standard error (and, with "shared", its standard
output too) on a pseudo-terminal, and prints the screen the terminal would
show once it ends: one line per row, trailing spaces dropped. The model knows
carriage return, line feed, backspace and erase in line (CSI K); other
escape sequences are skipped. The raw bytes the terminal got go to RAW.

usage: pty_screen.py shared|apart RAW PROGRAM [ARG...]
"""
import errno
import os
import re
import subprocess
import sys


def render(data):
    rows = [[]]
    row = col = 0
    text = data.decode("utf-8", "replace")
    i = 0
    while i < len(text):
        c = text[i]
        i += 1
        if c == "\x1b":
            m = re.match(r"\[([0-9;]*)([@-~])", text[i:])
            if m:
                i += m.end()
                if m.group(2) == "K" and m.group(1) in ("", "0"):
                    del rows[row][col:]
            continue
        if c == "\r":
            col = 0
        elif c == "\n":
            row += 1
            col = 0
            if row == len(rows):
                rows.append([])
        elif c == "\b":
            col = max(col - 1, 0)
        else:
            line = rows[row]
            if col >= len(line):
                line.extend(" " * (col - len(line) + 1))
            line[col] = c
            col += 1
    if not rows[-1]:
        rows.pop()
    return ["".join(r).rstrip(" ") for r in rows]


def main():
    mode, raw_path, program = sys.argv[1], sys.argv[2], sys.argv[3:]
    master, slave = os.openpty()
    out = slave if mode == "shared" else subprocess.DEVNULL
    child = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    data = b""
    while True:
        try:
            piece = os.read(master, 65536)
        except OSError as e:
            if e.errno != errno.EIO:
                raise
            break
        if not piece:
            break
        data += piece
    status = child.wait()
    with open(raw_path, "wb") as f:
        f.write(data)
    for line in render(data):
        print(line)
    return status


if __name__ == "__main__":
    sys.exit(main())
