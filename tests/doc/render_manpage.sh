#!/bin/sh
# Renders the manual page with groff on each terminal device and through
# man in a UTF-8 and the C locale; any warning or error fails. The UTF-8
# rendering must show the Japanese texts, the ASCII one their romanization
# and nothing but ASCII. Exit 77 (skipped) when groff is not installed.
page=$1
command -v groff >/dev/null 2>&1 || { echo "groff is not installed"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
status=0

fail() { echo "$*"; status=1; }

for device in utf8 latin1 ascii; do
    groff -Kutf8 -man -ww -T"$device" -P-cbou "$page" >"$work/$device.txt" 2>"$work/$device.err" ||
        fail "groff -T$device ended with an error"
    if [ -s "$work/$device.err" ]; then
        fail "groff -T$device warned:"
        cat "$work/$device.err"
    fi
done

grep -qF '[ZRｴﾗｰ]' "$work/utf8.txt" || fail "-Tutf8 does not show the Japanese texts"
grep -qF '[ZR eraa]' "$work/ascii.txt" || fail "-Tascii does not show the romanized texts"
if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/ascii.txt"; then
    fail "-Tascii output holds bytes that are not ASCII:"
    LC_ALL=C grep -n '[^[:print:][:space:]]' "$work/ascii.txt" | head -5
fi

# man as a user runs it; its sandbox is left out, which some containers refuse.
if command -v man >/dev/null 2>&1; then
    for locale in C.UTF-8 C; do
        env -i PATH="$PATH" LC_ALL="$locale" MANWIDTH=80 MAN_DISABLE_SECCOMP=1 \
            man -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l ended with an error ($locale)"
        if [ -s "$work/man.err" ]; then
            fail "man -l warned ($locale):"
            cat "$work/man.err"
        fi
        grep -q '^EXIT STATUS' "$work/man.txt" || fail "man -l rendered no EXIT STATUS section ($locale)"
    done
else
    echo "man is not installed: only groff checked"
fi
exit $status
