#!/bin/sh
# The README's two commands on a fresh machine: a minimal Debian 12 root made
# with debootstrap (variant minbase, from the Debian archive this machine
# uses) in a temporary folder, a clean clone of this repository's HEAD copied
# in, then demo/run_demo.sh and tests/run_tests.sh run inside it with chroot.
# Then the Debian package, built here from the same clone, is checked with
# lintian (any error or warning, or a missing hardening flag, fails), then
# installed in that root with apt-get and run on the demo disc. Needs root
# and network; nothing is kept between runs.
set -eu
cd "$(dirname "$0")/.."
SRC=$(pwd)
. scripts/need_packages.sh
need_packages debootstrap git cmake make g++ pkg-config libiso9660-dev libpng-dev libdeflate-dev libimagequant-dev nlohmann-json3-dev dpkg-dev file lintian
[ "$(id -u)" = 0 ] || { echo "fresh-machine.sh needs root (debootstrap, chroot, mount)" >&2; exit 1; }

# The Debian archive of this machine's own sources (one-line or deb822 form).
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n -e 's/^URIs: *//p' -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' | tr ' ' '\n' |
  grep -m1 '/debian/\{0,1\}$' || echo http://deb.debian.org/debian)

WORK=$(mktemp -d /tmp/skyrune-fresh.XXXXXX)
ROOT=$WORK/root
cleanup() {
  for mounted in "$ROOT/dev" "$ROOT/proc" "$ROOT/sys"; do
    if mountpoint -q "$mounted" 2>/dev/null; then umount -R "$mounted" || umount -R -l "$mounted"; fi
  done
  rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

started=$(date +%s)
stamp() { echo "== $* ($(($(date +%s) - started)) s)"; }

# in_root COMMAND: runs the shell command in the clean root as root, with a
# plain environment.
in_root() {
  chroot "$ROOT" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/sh -c "$1" </dev/null
}

stamp "debootstrap --variant=minbase bookworm from $mirror into $ROOT"
debootstrap --variant=minbase bookworm "$ROOT" "$mirror" >"$WORK/debootstrap.log" 2>&1 ||
  { tail -30 "$WORK/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
# What an installed system has and debootstrap does not make: localhost in
# /etc/hosts (the browser tests reach their driver there) and /sys.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$ROOT/etc/hosts"
mount -t proc proc "$ROOT/proc"
mount -t sysfs sysfs "$ROOT/sys"
# /dev with what is mounted below it (apt wants /dev/pts); a slave mount, so
# that unmounting it leaves this machine's /dev alone.
mount --rbind /dev "$ROOT/dev"
mount --make-rslave "$ROOT/dev"

stamp "clean clone of HEAD ($(git rev-parse --short HEAD)) into the root"
git clone --quiet --no-hardlinks "$SRC" "$WORK/clone"
mkdir -p "$ROOT/src"
cp -a "$WORK/clone" "$ROOT/src/skyrune-extract"

stamp "the run command: demo/run_demo.sh"
in_root 'cd /src/skyrune-extract && demo/run_demo.sh' >"$WORK/demo.log" 2>&1 || { tail -60 "$WORK/demo.log"; exit 1; }
grep -E '^installing|broken on purpose|^Error|^Pictures written' "$WORK/demo.log"
echo "$(grep -c '^done > ' "$WORK/demo.log") pictures"

stamp "the test command: tests/run_tests.sh"
in_root 'cd /src/skyrune-extract && tests/run_tests.sh' >"$WORK/tests.log" 2>&1 || { tail -60 "$WORK/tests.log"; exit 1; }
grep -E 'tests passed|installing' "$WORK/tests.log"

stamp "the Debian package, built from the clone"
cmake -S "$WORK/clone" -B "$WORK/deb-build" -DCMAKE_BUILD_TYPE=Release -DSKYRUNE_TESTS=OFF -DSKYRUNE_BENCH=OFF \
  >"$WORK/deb.log" 2>&1 &&
  cmake --build "$WORK/deb-build" -j "$(nproc)" >>"$WORK/deb.log" 2>&1 &&
  (cd "$WORK/deb-build" && cpack -G DEB >>"$WORK/deb.log" 2>&1) || { tail -30 "$WORK/deb.log"; exit 1; }
deb=$(ls "$WORK"/deb-build/*.deb)
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
cp "$deb" "$ROOT/tmp/"

stamp "lintian on the package"
# Hardening tags are only informational in lintian, so they are looked for
# among the shown informational tags.
lintian_status=0
lintian --display-info --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$WORK/lintian.log" || true
if [ "$lintian_status" != 0 ] || grep -q 'hardening-' "$WORK/lintian.log"; then
  echo "lintian: the package has errors, warnings or missing hardening (status $lintian_status)"
  exit 1
fi
echo "lintian: no error, no warning, no missing hardening"

stamp "the package installed in the root and run on the demo disc"
in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" >"$WORK/install.log" 2>&1 ||
  { tail -30 "$WORK/install.log"; exit 1; }
in_root 'test -f /usr/share/man/man1/skyrune-extract.1.gz && test -f /usr/share/bash-completion/completions/skyrune-extract &&
  test -f /usr/share/bash-completion/completions/skyrune-insert &&
  test -f /usr/share/doc/skyrune-extract/copyright'
in_root 'skyrune-extract --version'
# The demo disc's I2102 archive is broken on purpose: that run exits 1. Its
# pictures are those the run command wrote, byte for byte.
status=0
in_root 'skyrune-extract /src/skyrune-extract/build-demo/demo-disc -o /tmp/installed-out' >"$WORK/installed.out" ||
  status=$?
pictures=$(grep -c '^done > ' "$WORK/installed.out" || true)
echo "installed program: exit $status, $pictures pictures"
[ "$status" = 1 ] && [ "$pictures" -gt 0 ]
diff -r "$ROOT/src/skyrune-extract/build-demo/demo-out" "$ROOT/tmp/installed-out"

stamp "fresh machine: every step passed"
