#!/usr/bin/env bash
# Runs an installed zr from an unrelated directory with nothing but the
# system's directories on PATH: every kind of input must encode through the
# converters installed with it, and the usage screen must list them.
#   check_installed.sh ZR_EXECUTABLE
set -euo pipefail
zr=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "check_installed: $*" >&2; exit 1; }

# A 40 x 24 picture as PPM, and the same picture in the other formats.
{
    printf 'P6\n40 24\n255\n'
    for ((y = 0; y < 24; y++)); do
        for ((x = 0; x < 40; x++)); do printf "\\$(printf %03o $((x * 6)))\\$(printf %03o $((y * 10)))\\$(printf %03o 128)"; done
    done
} > photo.ppm
pnmtopng photo.ppm > photo.png 2>/dev/null
pamtotiff photo.ppm > photo.tif 2>/dev/null
ppmtobmp photo.ppm > photo.bmp 2>/dev/null

run() { env -i PATH=/usr/bin:/bin "$zr" "$@"; }

usage=$(run 2>&1 | iconv -f CP932 -t UTF-8 || true)
for kind in TIF BMP PNG PPM; do
    grep -q "$kind" <<<"$usage" || fail "usage screen does not list $kind: $usage"
done

for input in photo.tif photo.bmp photo.png photo.ppm; do
    out=$(tr a-z A-Z <<<"${input%.*}").JPG
    rm -f "$out"
    run "$input" > log.txt || fail "$input: exit $? $(iconv -f CP932 -t UTF-8 log.txt)"
    [ -s "$out" ] || fail "$input: no $out"
    djpeg -pnm "$out" > decoded.ppm || fail "$input: $out does not decode"
    head -c 20 decoded.ppm | grep -q '40 24' || fail "$input: decoded size is not 40 x 24"
    ls -A | grep -q '^zr-' && fail "$input: a temporary directory was left"
done
echo "check_installed: $zr encodes TIFF, BMP, PNG and PPM input with PATH=/usr/bin:/bin"
