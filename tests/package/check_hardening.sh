#!/usr/bin/env bash
# Checks that every program in the Debian package was built hardened as
# Debian builds its packages: position-independent, full RELRO (read-only
# relocations, bound at start), _FORTIFY_SOURCE's checked calls and the
# stack protector. Reads the ELF files themselves, so that it holds whatever
# lintian takes note of.
#   check_hardening.sh PACKAGE.deb
set -euo pipefail
deb=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

status=0
programs=0
while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q $'^\x7fELF' || continue
    programs=$((programs + 1))
    name=${f#"$root"}
    header=$(readelf -hW "$f")
    dynamic=$(readelf -dW "$f")
    segments=$(readelf -lW "$f")
    symbols=$(readelf --dyn-syms -W "$f")
    missing=()
    grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || missing+=(PIE)
    grep -q GNU_RELRO <<<"$segments" || missing+=(RELRO)
    grep -Eq '\(BIND_NOW\)|FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || missing+=(BINDNOW)
    grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || missing+=(fortify)
    grep -q ' __stack_chk_fail' <<<"$symbols" || missing+=(stack-protector)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "check_hardening: $name lacks ${missing[*]}" >&2
        status=1
    fi
done < <(find "$root" -type f -perm -u+x -print0)

if [ $programs -eq 0 ]; then
    echo "check_hardening: no programs in $deb" >&2
    exit 1
fi
[ $status -eq 0 ] && echo "check_hardening: every program in $deb is hardened"
exit $status
