#!/usr/bin/env bash
# Installs the Debian package as the README says (apt-get, which pulls in
# its dependencies), uses it with an empty PATH apart from the system's
# directories, and removes it again, leaving nothing behind.
#   check_deb.sh PACKAGE.deb      (as root)
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >/dev/null; }
apt install "$deb"
files=$(dpkg -L zr)
for f in /usr/bin/zr /usr/libexec/zr/TIF_PLUG.EXE /usr/libexec/zr/BMP_PLUG.EXE \
         /usr/share/man/man1/zr.1.gz /usr/share/doc/zr/README.md /usr/share/doc/zr/copyright \
         /usr/share/doc/zr/changelog.gz; do
    grep -qx "$f" <<<"$files" || { echo "check_deb: $f is not in the package" >&2; apt remove zr; exit 1; }
done
status=0
"$here/check_installed.sh" /usr/bin/zr || status=1
man -w zr | grep -qx /usr/share/man/man1/zr.1.gz || { echo "check_deb: man does not find zr(1)" >&2; status=1; }
apt remove zr
for f in /usr/bin/zr /usr/libexec/zr; do
    if [ -e "$f" ]; then echo "check_deb: $f left after removal" >&2; status=1; fi
done
[ $status -eq 0 ] && echo "check_deb: $deb installs, works and removes cleanly"
exit $status
