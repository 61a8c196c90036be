#!/usr/bin/python3
"""A read-only view of a folder in which chosen byte ranges of chosen files,
and the listings of chosen folders, fail with EIO, as the scratched parts of
a disc do.

    eio_fs.py SOURCE MOUNTPOINT [--failing-close] [FILE:BEGIN-END[:once] | FOLDER/]...

FILE and FOLDER are relative to SOURCE; a read that touches [BEGIN, END) of
FILE fails; with :once, a read fails only the first time that offset and
length are asked for, as a sector that reads on a second try; a listing of
FOLDER fails. --failing-close makes the view writable, and closing a file
written through it fails, as NFS or a full quota report a lost write. Runs
in the foreground until it is unmounted (fusermount -u MOUNTPOINT)."""
import errno
import os
import sys

import fusepy as fuse


class FailingView(fuse.Operations):
    def __init__(self, source, faults):
        self.source = source
        self.bad_ranges = {}
        self.bad_folders = set()
        self.reads_seen = set()
        for fault in faults:
            if fault.endswith("/"):
                self.bad_folders.add("/" + fault.strip("/"))
            else:
                once = fault.endswith(":once")
                name, span = fault.removesuffix(":once").rsplit(":", 1)
                begin, end = (int(x) for x in span.split("-"))
                self.bad_ranges.setdefault("/" + name.strip("/"), []).append((begin, end, once))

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
        first_time = (path, offset, size) not in self.reads_seen
        self.reads_seen.add((path, offset, size))
        for begin, end, once in self.bad_ranges.get(path, []):
            if offset < end and begin < offset + size and (first_time or not once):
                raise fuse.FuseOSError(errno.EIO)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


class FailingCloseView(FailingView):
    """Writable; a file written through it fails at its close."""

    def __init__(self, source, faults):
        super().__init__(source, faults)
        self.written = set()

    def create(self, path, mode, fi=None):
        return os.open(self._real(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def write(self, path, data, offset, fh):
        self.written.add(fh)
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        if fh in self.written:
            raise fuse.FuseOSError(errno.EIO)
        return 0

    def release(self, path, fh):
        self.written.discard(fh)
        os.close(fh)

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def truncate(self, path, length, fh=None):
        os.truncate(self._real(path), length)

    def rename(self, old, new):
        os.rename(self._real(old), self._real(new))

    def unlink(self, path):
        os.unlink(self._real(path))

    def mkdir(self, path, mode):
        os.mkdir(self._real(path), mode)


if __name__ == "__main__":
    args = sys.argv[1:]
    failing_close = "--failing-close" in args
    if failing_close:
        args.remove("--failing-close")
    view = (FailingCloseView if failing_close else FailingView)(args[0], args[2:])
    # direct_io: every read reaches the view with the caller's own offset and
    # length, not whole pages from the kernel's cache.
    fuse.FUSE(view, args[1], foreground=True, ro=not failing_close, direct_io=True)
