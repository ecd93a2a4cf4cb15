#!/usr/bin/env bash
# Makes the colour fixtures in this directory, once, by hand: images tagged
# with a colour profile or gamma, and how ImageMagick 6 renders each in sRGB
# (ref_*.ppm), which the colour tests hold the converters' output against.
# Needs g++, liblcms2-dev and ImageMagick (apt-get install imagemagick); the
# build needs neither ImageMagick nor this script.
#
# make_sources.cpp builds the profiles with LittleCMS from their published
# primaries, white points and curves (Adobe RGB, ProPhoto, Display P3, a
# linear grey, and sRGB for the renderings) and writes the source picture.
# ImageMagick tags the picture with a profile (the first -profile of an
# untagged image only assigns it) or a gamma, and renders a tagged file by
# converting it to the sRGB profile with perceptual intent; a file with
# gAMA 1.0 it reads as linear RGB and renders with -colorspace sRGB, its own
# formulas; alpha it composites over white after the conversion, as a
# browser does. A new run makes the same pixels and renderings; the tagged
# files differ only in the date LittleCMS writes into each profile's header.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert=${CONVERT:-/usr/bin/convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
g++ -O1 -o make_sources "$here/make_sources.cpp" -llcms2
./make_sources

# No chunk or tag beyond the pixels and the colour description, no dates.
plain=(+set date:create +set date:modify -define png:exclude-chunks=bKGD,cHRM,tIME)
to_srgb=(-intent Perceptual -profile srgb.icc -depth 8)

"$convert" hues8.ppm -profile adobe_rgb.icc "${plain[@]}" "$here/adobe_rgb.png"
"$convert" hues16.ppm -profile prophoto.icc "${plain[@]}" -depth 16 "$here/prophoto16.png"
"$convert" hues16.ppm -profile prophoto.icc "${plain[@]}" -depth 16 -compress zip "$here/prophoto16.tif"
"$convert" hues8.ppm -profile display_p3.icc "${plain[@]}" -compress lzw "$here/display_p3.tif"
"$convert" grey8.pgm -profile grey_linear.icc "${plain[@]}" "$here/grey_linear.png"
"$convert" grey8.pgm -profile grey_linear.icc "${plain[@]}" -compress zip "$here/grey_linear.tif"
"$convert" hues8.ppm -set gamma 1.0 "${plain[@]}" "$here/gamma1.png"
# Alpha falling from left to right.
"$convert" hues8.ppm \( -size 48x64 gradient:white-black -rotate -90 \) -alpha off \
    -compose CopyOpacity -composite -set gamma 1.0 "${plain[@]}" "$here/gamma1_alpha.png"

for name in adobe_rgb.png prophoto16.png prophoto16.tif display_p3.tif grey_linear.png grey_linear.tif; do
    "$convert" "$here/$name" "${to_srgb[@]}" "$here/ref_${name%.*}_${name##*.}.ppm"
done
"$convert" "$here/gamma1.png" -colorspace sRGB -depth 8 "$here/ref_gamma1_png.ppm"
"$convert" "$here/gamma1_alpha.png" -colorspace sRGB -background white -flatten -depth 8 \
    "$here/ref_gamma1_alpha_png.ppm"
