#!/usr/bin/python3
"""A read-only view of a folder in which chosen byte ranges of chosen files,
and the listings of chosen folders, fail with EIO, as the scratched parts of
a disc do.

    eio_fs.py SOURCE MOUNTPOINT [FILE:BEGIN-END | FOLDER/]...

FILE and FOLDER are relative to SOURCE; a read that touches [BEGIN, END) of
FILE fails; a listing of FOLDER fails. Runs in the foreground until it is
unmounted (fusermount -u MOUNTPOINT)."""
import errno
import os
import sys

import fusepy as fuse


class FailingView(fuse.Operations):
    def __init__(self, source, faults):
        self.source = source
        self.bad_ranges = {}
        self.bad_folders = set()
        for fault in faults:
            if fault.endswith("/"):
                self.bad_folders.add("/" + fault.strip("/"))
            else:
                name, span = fault.rsplit(":", 1)
                begin, end = (int(x) for x in span.split("-"))
                self.bad_ranges.setdefault("/" + name.strip("/"), []).append((begin, end))

    def _real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        keys = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        if path.rstrip("/") in self.bad_folders or (path == "/" and "/" in self.bad_folders):
            raise fuse.FuseOSError(errno.EIO)
        return [".", ".."] + os.listdir(self._real(path))

    def open(self, path, flags):
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        for begin, end in self.bad_ranges.get(path, []):
            if offset < end and begin < offset + size:
                raise fuse.FuseOSError(errno.EIO)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    view = FailingView(sys.argv[1], sys.argv[3:])
    # direct_io: every read reaches the view with the caller's own offset and
    # length, not whole pages from the kernel's cache.
    fuse.FUSE(view, sys.argv[2], foreground=True, ro=True, direct_io=True)
