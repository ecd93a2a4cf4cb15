#!/bin/sh
# Every console text of the message tables must appear in the manual page:
# each text is cut at its printf conversions, escapes and column padding,
# and each piece of two bytes or more is looked for in the page source with
# its font, dash and zero-width escapes removed. A text added to a table
# fails here until the page explains it.
page=$1
shift
for file in "$page" "$@"; do
    [ -r "$file" ] || { echo "cannot read $file"; exit 1; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

sed -e 's/\\&//g' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e "s/\\\\(aq/'/g" "$page" >"$work/page"

for table in "$@"; do
    sed -n 's/^[a-z_0-9][a-z_0-9]*[[:space:]][[:space:]]*"\(.*\)"[[:space:]]*$/\1/p' "$table"
done |
    sed -e 's/%[-0-9.]*[dsc]/\n/g' -e 's/\\[nrab]/\n/g' -e 's/   */\n/g' |
    sed -e 's/^ *//' -e 's/ *$//' |
    grep -E '..' | grep -vE '^(.)\1*$' >"$work/pieces"

[ -s "$work/pieces" ] || { echo "no texts read from: $*"; exit 1; }
status=0
while IFS= read -r piece; do
    if ! grep -qF -e "$piece" "$work/page"; then
        echo "not in the manual page: $piece"
        status=1
    fi
done <"$work/pieces"
exit $status
