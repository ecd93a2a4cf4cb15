#!/usr/bin/env bash
# Runs each of the README's batch recipes that stays on this machine in a
# folder of awkwardly named pictures, and checks that every picture got its
# own output, the right one, and that nothing else was left.
#   local_recipes.sh README ZR_DIR
set -uo pipefail
readme=$1
PATH=$(cd "$2" && pwd):$PATH || exit 1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pictures.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# The recipes run where users are: a UTF-8 locale, in which a pattern that
# only matches valid characters misses a Shift-JIS name.
export LC_ALL=C.UTF-8

mkdir "$work/recipes"
readme_recipes "$readme" "$work/recipes"
make_pictures "$work/pictures" "$work/ref" || exit 1
status=0
ran=
for recipe in "$work"/recipes/*.sh; do
    grep -q parallel "$recipe" && continue  # over ssh: ssh_recipes.sh
    ran=yes
    dir=$work/run
    rm -rf "$dir"
    cp -R "$work/pictures" "$dir"
    # The list a user would write: the names as they are, relative ones bare.
    printf '%s\n' "${picture_names[@]}" >"$dir/list.txt"
    (cd "$dir" && sh "$recipe" </dev/null >"$work/stdout" 2>"$work/stderr")
    rc=$?
    problems=$(
        [ $rc -eq 0 ] || echo "exit code $rc"
        check_outputs "$dir" "$work/ref" list.txt
    )
    report_recipe "$recipe" "$problems" "$work/stderr" || status=1
done
[ -n "$ran" ] || { echo "no batch recipe in $readme"; exit 1; }
[ $status -eq 0 ] && echo "every local batch recipe of $readme gives each picture its output"
exit $status
