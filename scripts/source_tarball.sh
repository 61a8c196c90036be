#!/bin/bash
# source_tarball.sh SOURCE_DIR OUT PREFIX: the project's source as it is
# being built (the files git knows, with their edits, or the whole tree less
# its build folders where there is no git), packed under PREFIX/ into OUT
# (.tar.gz). The Windows ZIP carries it as the program's corresponding
# source.
set -euo pipefail
src=${1:?usage: source_tarball.sh SOURCE_DIR OUT PREFIX}
out=${2:?usage: source_tarball.sh SOURCE_DIR OUT PREFIX}
prefix=${3:?usage: source_tarball.sh SOURCE_DIR OUT PREFIX}
list=$(mktemp)
trap 'rm -f "$list"' EXIT
cd "$src"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done > "$list"
else
  find . -path './build*' -prune -o -type f -print | sed 's,^\./,,' > "$list"
fi
LC_ALL=C sort -o "$list" "$list"
tar --create --gzip --file "$out.new" --files-from "$list" --transform "s,^,$prefix/," \
  --owner=0 --group=0 --numeric-owner --mode='u+rw,go+r,go-w'
mv "$out.new" "$out"
