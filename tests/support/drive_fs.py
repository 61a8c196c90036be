#!/usr/bin/python3
"""A read-only view of a folder that reads like a disc in a drive with one
head: a read that does not start near where the last one ended costs a seek,
every byte costs its transfer time, and reads are served one at a time, in
the order they arrive.

    drive_fs.py [--seek-ms MS] [--mb-per-s RATE] [--log FILE] SOURCE MOUNTPOINT

The files of SOURCE lie on the simulated disc one after another in the
order of their paths (each component compared as bytes), each from a
2048-byte boundary, as a disc mastering tool lays them out; a single image
file is the whole disc. With --log, every read the view serves is appended
to FILE as one line:

    DISC_BEGIN DISC_END SEEK|NEAR OVERLAP PATH

DISC_BEGIN and DISC_END are positions on the simulated disc, SEEK or NEAR
tells whether the read paid for a seek, and OVERLAP is the number of other
reads that were waiting or served when it arrived (0 when the reader is
alone). Runs in the foreground until it is unmounted (fusermount -u
MOUNTPOINT)."""
import argparse
import os
import threading
import time

import fusepy as fuse

BLOCK = 2048
# A read that starts this little past where the last ended keeps the head on
# its track: the bytes between pass under it at the transfer rate.
NEAR = 64 * 1024


def disc_layout(source):
    """Disc position of every regular file below source, by relative path."""
    paths = []
    for folder, folders, files in os.walk(source):
        folders.sort()
        for name in files:
            full = os.path.join(folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                paths.append(os.path.relpath(full, source))
    paths.sort(key=lambda p: p.split(os.sep))
    layout, at = {}, 0
    for rel in paths:
        layout["/" + rel] = at
        at += (os.path.getsize(os.path.join(source, rel)) + BLOCK - 1) // BLOCK * BLOCK
    return layout


class DriveView(fuse.Operations):
    def __init__(self, source, seek_s, bytes_per_s, log):
        self.source = source
        self.seek_s = seek_s
        self.bytes_per_s = bytes_per_s
        self.layout = disc_layout(source)
        self.log = open(log, "a", buffering=1) if log else None
        self.head = 0
        self.head_lock = threading.Lock()
        self.count_lock = threading.Lock()
        self.in_view = 0

    def _real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        keys = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def open(self, path, flags):
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        with self.count_lock:
            others = self.in_view
            self.in_view += 1
        try:
            with self.head_lock:
                return self._serve(path, size, offset, fh, others)
        finally:
            with self.count_lock:
                self.in_view -= 1

    def _serve(self, path, size, offset, fh, others):
        start = time.monotonic()
        data = os.pread(fh, size, offset)
        begin = self.layout.get(path, 0) + offset
        end = begin + len(data)
        near = self.head <= begin <= self.head + NEAR
        cost = (end - (self.head if near else begin)) / self.bytes_per_s + (0 if near else self.seek_s)
        self.head = end
        if self.log:
            self.log.write(f"{begin} {end} {'NEAR' if near else 'SEEK'} {others} {path}\n")
        left = start + cost - time.monotonic()
        if left > 0:
            time.sleep(left)
        return data

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="A folder read like a disc in a drive with one head.")
    parser.add_argument("--seek-ms", type=float, default=20.0)
    parser.add_argument("--mb-per-s", type=float, default=100.0)
    parser.add_argument("--log")
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    args = parser.parse_args()
    view = DriveView(os.path.abspath(args.source), args.seek_ms / 1000, args.mb_per_s * 1e6, args.log)
    # direct_io: every read reaches the view with the caller's own offset and
    # length, not whole pages from the kernel's cache. Threads let the view
    # see how many reads wait at once; the head's lock serves them one at a
    # time.
    fuse.FUSE(view, args.mountpoint, foreground=True, ro=True, direct_io=True)
