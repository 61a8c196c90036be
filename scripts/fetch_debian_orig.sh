#!/bin/bash
# fetch_debian_orig.sh PACKAGE=VERSION TARBALL SHA256 DEST: puts the upstream
# source tarball TARBALL of Debian's source package PACKAGE=VERSION at DEST,
# checked against its sha256. The Windows build calls it for the libraries it
# builds from source (libcdio, libimagequant): Debian ships no Windows build
# of them.
#
# Where the tarball comes from, in order: the cache folder
# ($SKYRUNE_CACHE, default ~/.cache/skyrune-extract), then Debian's source
# packages through apt-get source (a deb-src entry for the machine's own
# mirrors and suites is added when there is none, which needs root or sudo).
# A tarball fetched is copied into the cache, so later builds work offline.
set -euo pipefail

readonly USAGE="usage: fetch_debian_orig.sh PACKAGE=VERSION TARBALL SHA256 DEST"
readonly PACKAGE=${1:?$USAGE}
readonly NAME=${2:?$USAGE}
readonly SHA256=${3:?$USAGE}
dest=${4:?$USAGE}
readonly CACHE=${SKYRUNE_CACHE:-${HOME:-/root}/.cache/skyrune-extract}
readonly SOURCES=/etc/apt/sources.list.d/skyrune-extract-src.sources

sound() { [ -f "$1" ] && echo "$SHA256  $1" | sha256sum --check --status; }

as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo > /dev/null 2>&1; then
    sudo "$@"
  else
    echo "fetch_debian_orig.sh: needs root to add a deb-src entry; or put $NAME into $CACHE" >&2
    return 1
  fi
}

# "URI SUITE..." of each deb entry the machine has, deb822 and one-line
# formats alike.
binary_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$SOURCES" ] || continue
    awk '
      function flush() { if (deb && uris != "" && suites != "") print uris "|" suites; deb = 0; uris = ""; suites = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { deb = ($0 ~ /(^|[[:space:]])deb([[:space:]]|$)/) }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\).*/\2|\3/p' "$file"
  done
}

# A deb-src entry beside every Debian deb entry, written once.
add_source_entries() {
  [ -f "$SOURCES" ] && return 0
  local text="" line uris suites
  while IFS= read -r line; do
    uris=${line%%|*}
    suites=${line#*|}
    case "$uris" in *debian*) ;; *) continue ;; esac
    text+="Types: deb-src"$'\n'"URIs: $uris"$'\n'"Suites: $suites"$'\n'"Components: main"$'\n'
    text+="Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"$'\n\n'
  done < <(binary_entries | sort -u)
  if [ -z "$text" ]; then
    echo "fetch_debian_orig.sh: no Debian entry in the apt sources to add a deb-src entry beside" >&2
    return 1
  fi
  printf '%s' "$text" | as_root tee "$SOURCES" > /dev/null
}

from_debian() {
  local work status=0
  work=$(mktemp -d)
  fetch_into "$work" || status=$?
  rm -rf "$work"
  return "$status"
}

fetch_into() {
  local work=$1
  add_source_entries
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q > "$work/update.log" 2>&1 ||
    { cat "$work/update.log" >&2; return 1; }
  # The orig tarball only: the Debian packaging part is not needed.
  (cd "$work" && apt-get source -q --download-only --tar-only "$PACKAGE") > "$work/source.log" 2>&1 ||
    { cat "$work/source.log" >&2; return 1; }
  if ! sound "$work/$NAME"; then
    echo "fetch_debian_orig.sh: $NAME from Debian does not have sha256 $SHA256" >&2
    return 1
  fi
  mkdir -p "$CACHE"
  cp "$work/$NAME" "$CACHE/$NAME.new" && mv "$CACHE/$NAME.new" "$CACHE/$NAME"
}

if ! sound "$CACHE/$NAME"; then
  echo "fetch_debian_orig.sh: $NAME not in $CACHE: fetching it from Debian's source packages" >&2
  from_debian
fi
mkdir -p "$(dirname "$dest")"
cp "$CACHE/$NAME" "$dest.new"
sound "$dest.new" || { echo "fetch_debian_orig.sh: the copy at $dest.new is damaged" >&2; exit 1; }
mv "$dest.new" "$dest"
