#!/usr/bin/env bash
# Whole encodes of zr against cjpeg (libjpeg-turbo) on generated photographs: wall time
# and peak resident memory of each, runs alternating zr, cjpeg, zr, cjpeg, ... so that
# both see the same machine. The sets:
#   time     the 24 MP photographs in every mode, zr with ZR_THREADS=1 and with its
#            default thread count, each run writing a new output name; `cat` of the
#            same raster from the page cache as the floor
#   replace  the default mode once more, each zr run replacing the file of the run
#            before it, in the same rounds as zr writing a new name (new-name)
#   small    1 MP in every mode; 0.1 MP and 16 x 16 in zr's default settings
#   scaling  ZR_THREADS=n pinned to n processors, n = 1 .. min(8, processors)
#   memory   12000 x 8000 (and 6000 x 8000, for flatness) in every mode at the
#            default thread count and at several ZR_THREADS, one run each
# Run by `./build.sh bench [--runs N]` after the release build; writes its images,
# outputs, runs.csv, bench.csv and bench.md into build/bench and prints the Markdown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=10
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=${2:-}; shift 2 || shift ;;
    --runs=*) runs=${1#--runs=}; shift ;;
    *) echo "usage: $0 [--runs N]   (default 10 runs per tool, mode and thread count)" >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a positive number" >&2; exit 2; }

bin=$root/build/release
zr=$bin/zr
timer=$bin/benchmarks/zr_bench_timer
make_images=$bin/benchmarks/zr_bench_images
for tool in "$zr" "$timer" "$make_images"; do
    [ -x "$tool" ] || { echo "$tool is missing: run ./build.sh bench" >&2; exit 1; }
done
cjpeg=$(command -v cjpeg) || { echo "cjpeg is missing (Debian package libjpeg-turbo-progs)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is missing (Debian package util-linux)" >&2; exit 1; }

work=$root/build/bench
images=$work/images
out=$work/out
mkdir -p "$images" "$out"
rm -f "$out"/*
runs_csv=$work/runs.csv
unset ZR_THREADS
cpus=$(nproc)

# zr options|cjpeg options; the first is the default mode, the second zr's default
# settings (no option at all gives the same file).
modes=(
    "-q75|-quality 75 -sample 2x1 -dct int"
    "-q50|-quality 50 -sample 2x1 -dct int"
    "-q75 -s1|-quality 75 -sample 1x1 -dct int"
    "-q75 -s4|-quality 75 -sample 2x2 -dct int"
    "-q75 -b|-quality 75 -grayscale -dct int"
    "-q95|-quality 95 -sample 2x1 -dct int"
    "-q75 -r|-quality 75 -sample 2x1 -restart 1 -dct int"
    "-q75 -2|-quality 75 -sample 2x1 -optimize -dct int"
    "-q75 -p|-quality 75 -sample 2x1 -dct int"
)
default_mode=${modes[0]}
zr_default_settings=${modes[1]}

# The thread counts of the memory set: the default, and powers of two up to the
# processors, and the processors themselves.
memory_threads=(default)
for ((n = 1; n < cpus; n *= 2)); do memory_threads+=("$n"); done
memory_threads+=("$cpus")
scaling_top=$((cpus < 8 ? cpus : 8))

# Images are made once and kept while the generator is unchanged; a run cut short
# leaves only its temporary name behind.
make_image() {  # kind width height; sets `image` to its name
    local name=$1-$2x$3
    if [ ! "$images/$name.ppm" -nt "$make_images" ]; then
        echo "making $name" >&2
        local photos=("$root"/benchmarks/images/{chelsea,coffee,astronaut,rocket}.rgb)
        [ "$1" = smooth ] && photos=("$root/samples/CHELSEA.RGB")
        "$make_images" "$1" "$2" "$3" "$images/new-$name" "${photos[@]}"
        for ext in RGB IPR ppm; do mv "$images/new-$name.$ext" "$images/$name.$ext"; done
    fi
    image=$name
}

# One timed command: ZR_THREADS=threads unless "default", pinned to the first `pin`
# processors unless "all".
timed() {  # threads pin command...
    local threads=$1 pin=$2
    shift 2
    local env=(env -u ZR_THREADS)
    [ "$threads" != default ] && env=(env ZR_THREADS="$threads")
    local place=()
    [ "$pin" != all ] && place=(taskset -c "0-$((pin - 1))")
    "${place[@]}" "${env[@]}" "$timer" "$@"
}

serial=0
# One timed encode (or cat) into runs.csv. Every output is a new name, removed
# after the run, unless `output` names the file to replace.
encode() {  # set image width,height mode threads pin tool run [output]
    local zr_options=${4%%|*} cjpeg_options=${4#*|} result target
    serial=$((serial + 1))
    # Upper case, as zr makes its output's name.
    target=${9:-$out/NEW-$serial}
    # cjpeg leaves its output to the kernel's write-back and zr may too: without
    # this untimed sync, a run would wait for the disk writes of the runs before it.
    sync
    case $7 in
    zr)
        # shellcheck disable=SC2086  # the options are separate words
        result=$(timed "$5" "$6" "$zr" $zr_options "$images/$2.RGB" "$target.JPG")
        ;;
    cjpeg)
        # shellcheck disable=SC2086
        result=$(timed "$5" "$6" "$cjpeg" $cjpeg_options -outfile "$target.jpg" "$images/$2.ppm")
        ;;
    cat)
        result=$(timed "$5" "$6" cat "$images/$2.RGB")
        ;;
    esac
    if [ -z "${9:-}" ]; then rm -f "$target.JPG" "$target.jpg"; fi
    echo "$1,$2,$3,$zr_options,$cjpeg_options,$5,$6,$7,$8,${result// /,}" >> "$runs_csv"
}

warm_up() {  # image width,height
    encode warm-up "$1" "$2" "$default_mode" default all zr 0
    encode warm-up "$1" "$2" "$default_mode" default all cjpeg 0
}

# `count` rounds after one warm-up pair; each round runs every thread count and mode
# once, so that a noisy moment of the machine spreads over all of them.
compare() {  # set image width,height count mode...
    local set=$1 image=$2 size=$3 count=$4 mode threads r
    shift 4
    warm_up "$image" "$size"
    for ((r = 1; r <= count; ++r)); do
        echo "$set $image: round $r of $count" >&2
        for threads in 1 default; do
            for mode in "$@"; do
                encode "$set" "$image" "$size" "$mode" "$threads" all zr "$r"
                encode "$set" "$image" "$size" "$mode" "$threads" all cjpeg "$r"
            done
        done
        if [ "$set" = time ]; then encode "$set" "$image" "$size" "-|-" - all cat "$r"; fi
    done
}

# The default mode with each zr run replacing the output of the run before, and
# cjpeg overwriting its own; in the same rounds zr writing a new name, so that the
# two are timed on the same machine.
compare_replacing() {  # image width,height count
    local image=$1 size=$2 count=$3 r
    warm_up "$image" "$size"
    # The files the first timed runs replace.
    encode warm-up "$image" "$size" "$default_mode" default all zr 0 "$out/REPLACED"
    encode warm-up "$image" "$size" "$default_mode" default all cjpeg 0 "$out/REPLACED"
    for ((r = 1; r <= count; ++r)); do
        echo "replace $image: round $r of $count" >&2
        encode new-name "$image" "$size" "$default_mode" default all zr "$r"
        encode replace "$image" "$size" "$default_mode" default all zr "$r" "$out/REPLACED"
        encode replace "$image" "$size" "$default_mode" default all cjpeg "$r" "$out/REPLACED"
    done
}

# ZR_THREADS=n on n processors; cjpeg on one.
compare_scaling() {  # image width,height count
    local image=$1 size=$2 count=$3 r n
    warm_up "$image" "$size"
    for ((r = 1; r <= count; ++r)); do
        echo "scaling $image: round $r of $count" >&2
        for ((n = 1; n <= scaling_top; ++n)); do
            encode scaling "$image" "$size" "$default_mode" "$n" "$n" zr "$r"
        done
        encode scaling "$image" "$size" "$default_mode" 1 1 cjpeg "$r"
    done
}

compare_memory() {  # image width,height
    local image=$1 size=$2 mode threads
    warm_up "$image" "$size"
    echo "memory $image" >&2
    for mode in "${modes[@]}"; do
        for threads in "${memory_threads[@]}"; do
            encode memory "$image" "$size" "$mode" "$threads" all zr 1
        done
        encode memory "$image" "$size" "$mode" default all cjpeg 1
    done
}

echo "set,image,width,height,zr_options,cjpeg_options,threads,pin,tool,run,seconds,peak_kib" > "$runs_csv"
large_images=()
for kind in detailed smooth; do
    make_image $kind 6000 4000
    compare time "$image" 6000,4000 "$runs" "${modes[@]}"
    large_images+=("$image")
done
base=${large_images[0]}
compare_replacing "$base" 6000,4000 "$runs"
compare_scaling "$base" 6000,4000 "$runs"
small_images=()
for kind in detailed smooth; do
    make_image $kind 1224 816
    compare small "$image" 1224,816 "$runs" "${modes[@]}"
    small_images+=("$image")
done
make_image detailed 388 258
compare small "$image" 388,258 "$runs" "$zr_default_settings"
small_images+=("$image")
make_image smooth 16 16
compare small "$image" 16,16 "$runs" "$zr_default_settings"
small_images+=("$image")
make_image detailed 6000 8000
tall=$image
compare_memory "$tall" 6000,8000
make_image detailed 12000 8000
huge=$image
compare_memory "$huge" 12000,8000

cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    printf 'zr %s against %s: %s, %s, %s CPUs (nproc); %s runs of each, alternating; medians of wall time.\n\n' \
        "$(git -C "$root" describe --always --dirty 2>/dev/null || echo '(no git)')" \
        "$("$cjpeg" -version 2>&1 | head -n 1)" "$(date +%Y-%m-%d)" "${cpu_model:-$(uname -m)}" "$cpus" "$runs"
    grep -v '^warm-up,' "$runs_csv" | awk -v summary="$work/bench.csv" -v cpus="$cpus" \
        -v large="${large_images[*]}" -v small="${small_images[*]}" -v base="$base" -v tall="$tall" \
        -v huge="$huge" -v default_mode="${default_mode%%|*}" -v default_settings="${zr_default_settings%%|*}" \
        -f "$root/benchmarks/bench_tables.awk"
} | tee "$work/bench.md"
echo "wrote $work/bench.md, $work/bench.csv and every run in $runs_csv" >&2
