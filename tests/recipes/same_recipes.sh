#!/usr/bin/env bash
# The manual page's batch recipes are the README's, which the other recipe
# tests run: each no-fill block of its "Batch runs" subsection, unescaped,
# must be the README block in the same place, without its comment lines.
#   same_recipes.sh README MANPAGE
set -uo pipefail
readme=$1 page=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pictures.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

mkdir "$work/readme" "$work/page"
readme_recipes "$readme" "$work/readme"
for f in "$work"/readme/*.sh; do
    [ -e "$f" ] || { echo "no batch recipe in $readme"; exit 1; }
    grep -v '^[[:space:]]*#' "$f" >"$work/page-form" && mv "$work/page-form" "$f"
done
awk -v dir="$work/page" '
    /^\.S[HS] / { inside = ($0 == ".SS Batch runs"); next }
    inside && /^\.nf$/ { n++; file = dir "/" n ".sh"; printf "" >file; next }
    file && /^\.fi$/ { close(file); file = ""; next }
    file { print >file }
' "$page"
for f in "$work"/page/*.sh; do
    [ -e "$f" ] || continue
    sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$f"
done

status=0
diff -r -u "$work/readme" "$work/page" >"$work/diff" || {
    echo "the manual page's batch recipes (+) differ from the README's (-):"
    sed -e "s|$work/||g" "$work/diff"
    status=1
}
exit $status
