#!/usr/bin/env bash
# Installs the Debian package, uses it with an empty PATH apart from the
# system's directories, and removes it again, leaving nothing behind.
#   check_deb.sh PACKAGE.deb      (as root)
set -euo pipefail
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
dpkg -i "$deb" >/dev/null
files=$(dpkg -L zr)
for f in /usr/bin/zr /usr/libexec/zr/TIF_PLUG.EXE /usr/libexec/zr/BMP_PLUG.EXE \
         /usr/share/man/man1/zr.1 /usr/share/doc/zr/README.md /usr/share/doc/zr/LICENSE.md; do
    grep -qx "$f" <<<"$files" || { echo "check_deb: $f is not in the package" >&2; dpkg -r zr >/dev/null; exit 1; }
done
status=0
"$here/check_installed.sh" /usr/bin/zr || status=1
dpkg -r zr >/dev/null
for f in /usr/bin/zr /usr/libexec/zr; do
    if [ -e "$f" ]; then echo "check_deb: $f left after removal" >&2; status=1; fi
done
[ $status -eq 0 ] && echo "check_deb: $deb installs, works and removes cleanly"
exit $status
