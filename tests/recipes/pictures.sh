# Shared by the recipe tests (sourced, bash): the README's batch recipes, a
# folder of pictures whose names trip up naive scripts, and the check that a
# recipe left one right output per picture and nothing else.

# The shell blocks of the README's "Batch runs" section, one file each:
# DIR/1.sh, DIR/2.sh, ...
readme_recipes() {  # README DIR
    awk -v dir="$2" '
        file && /^```$/ { close(file); file = ""; next }
        file { print >file; next }
        inside && /^```sh$/ { n++; file = dir "/" n ".sh"; printf "" >file; next }
        /^```/ { fenced = !fenced; next }
        !fenced && /^#+ / { inside = ($0 == "### Batch runs") }
    ' "$1"
}

# Names with spaces, a leading dash, UTF-8 and Shift-JIS bytes, a dot in a
# directory, and three pictures that differ only in their extension. Each
# holds a picture of its own, so that an output written from the wrong
# input shows.
picture_names=(
    'photo.png' 'photo.bmp' 'photo.ppm'
    'two words.tif'
    '-dash 9 a.tif'
    'Ünïcødé name 7 a.png'
    'café 2 A.PGM'
    $'\x83\x65\x83\x58\x83\x67.bmp'
    'sub dir/photo.png'
    'v1.0/-x.pam'
)

# A 24 x 16 ASCII PPM, its colours drawn from the seed.
seeded_ppm() {  # seed
    awk -v s="$1" 'BEGIN {
        print "P3 24 16 255"
        for (y = 0; y < 16; y++) for (x = 0; x < 24; x++)
            print (x * 11 + s * 37) % 256, (y * 13 + s * 71) % 256, (x * y + s * 5) % 256
    }'
}

# Writes picture number SEED as FILE, in the format its extension names.
write_picture() {  # seed file
    local ppm
    ppm=$(seeded_ppm "$1")
    mkdir -p "$(dirname -- "$2")"
    case ${2##*.} in
    png) pnmtopng <<<"$ppm" ;;
    bmp) ppmtobmp <<<"$ppm" ;;
    ppm) ppmtoppm <<<"$ppm" ;;
    PGM) ppmtopgm <<<"$ppm" ;;
    tif) pnmtotiff <<<"$ppm" ;;
    pam) pamtopam <<<"$ppm" ;;
    *) false ;;
    esac 2>/dev/null >"$2" || { echo "cannot write $2 (netpbm)"; return 1; }
}

# Fills DIR with the pictures and REF with each one's encode under a plain
# name (REF/N.jpg for picture N), the way the recipes encode: -na -q85.
make_pictures() {  # dir ref
    local i name ext
    mkdir -p "$1" "$2"
    for i in "${!picture_names[@]}"; do
        name=${picture_names[$i]}
        ext=${name##*.}
        write_picture "$i" "$1/$name" || return 1
        cp -- "$1/$name" "$2/$i.$ext"
        (cd "$2" && zr -na -q85 "$i.$ext" "$i.jpg" >/dev/null) || { echo "reference encode of $name failed"; return 1; }
        rm -- "$2/$i.$ext"
    done
    # Equal encodes would hide an output written from the wrong picture.
    if [ -n "$(cd "$2" && cksum -- *.jpg | awk '{ print $1, $2 }' | sort | uniq -d)" ]; then
        echo "two pictures encode alike"
        return 1
    fi
}

# After a recipe ran in DIR: every picture has its output NAME.jpg, which is
# byte for byte that picture's reference encode, and DIR holds nothing but the
# pictures, their outputs and the files named as EXTRA.
check_outputs() {  # dir ref extra...
    local dir=$1 ref=$2 i name status=0
    shift 2
    for i in "${!picture_names[@]}"; do
        name=${picture_names[$i]}
        if [ ! -e "$dir/$name.jpg" ]; then
            echo "no output for '$name'"
            status=1
        elif ! cmp -s -- "$dir/$name.jpg" "$ref/$i.jpg"; then
            echo "'$name.jpg' is not the encode of '$name'"
            status=1
        fi
    done
    local expected
    expected=$(
        for name in "${picture_names[@]}" "$@"; do
            printf '%s\n' "$name"
            case $name in */*) printf '%s\n' "${name%/*}" ;; esac
        done
        for name in "${picture_names[@]}"; do printf '%s\n' "$name.jpg"; done
    )
    local left missing extra
    left=$(cd "$dir" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    expected=$(LC_ALL=C sort -u <<<"$expected")
    missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$left"))
    extra=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$left"))
    if [ -n "$missing" ]; then
        echo "missing:"
        sed 's/^/  /' <<<"$missing"
        status=1
    fi
    if [ -n "$extra" ]; then
        echo "left besides the pictures and their outputs:"
        sed 's/^/  /' <<<"$extra"
        status=1
    fi
    return $status
}

report_recipe() {  # recipe problems stderr-file: prints them and fails when there are problems
    [ -z "$2" ] && return 0
    echo "--- the recipe"
    cat "$1"
    echo "--- went wrong:"
    echo "$2"
    echo "--- its standard error:"
    cat "$3"
    return 1
}
