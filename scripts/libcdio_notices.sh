#!/bin/bash
# libcdio_notices.sh SOURCE_DIR OUT: the copyright notices of the libcdio
# sources that the Windows program links (lib/driver, lib/iso9660 and the
# headers of include/cdio), each notice once, for the Windows ZIP.
set -euo pipefail
src=${1:?usage: libcdio_notices.sh SOURCE_DIR OUT}
out=${2:?usage: libcdio_notices.sh SOURCE_DIR OUT}

# A notice runs from its "Copyright" line to the line before the licence
# text or a blank line.
notices() {
  find "$src/lib/driver" "$src/lib/iso9660" "$src/include/cdio" -name '*.[ch]' -o -name '*.h.in' | LC_ALL=C sort |
    while read -r file; do
      awk '
        /This (program|library|file) is free software|^[[:space:]]*(\*\/)?[[:space:]]*$|^[[:space:]]*\*[[:space:]]*$/ { if (on) exit }
        /Copyright/ { on = 1 }
        on { sub(/^[[:space:]*#\/]+/, ""); sub(/[[:space:]]+$/, ""); if ($0 != "") print }
        END { if (on) print "" }
      ' "$file"
    done
}

{
  echo "libcdio and libiso9660 2.1.0: the copyright notices of the sources linked"
  echo "into skyrune-extract.exe. Both are free software under the GNU General"
  echo "Public License, version 3 or (at your option) any later version: see"
  echo "libcdio-COPYING.txt beside this file."
  echo
  # Each file's notice once, in the order of the files.
  notices | awk 'BEGIN { RS = ""; ORS = "\n\n" } !seen[$0]++'
} > "$out.new"
mv "$out.new" "$out"
