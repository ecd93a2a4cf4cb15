#!/usr/bin/env bash
# Whole encodes of zr against cjpeg (libjpeg-turbo) on generated photographs: wall time
# and peak resident memory of each, zr with ZR_THREADS=1 and with its default thread
# count, runs alternating zr, cjpeg, zr, cjpeg, ... so that both see the same machine.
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

work=$root/build/bench
images=$work/images
out=$work/out
mkdir -p "$images" "$out"
runs_csv=$work/runs.csv
unset ZR_THREADS

# zr options|cjpeg options; the first is the default mode.
modes=(
    "-q75|-quality 75 -sample 2x1 -dct int"
    "-q75 -s1|-quality 75 -sample 1x1 -dct int"
    "-q75 -s4|-quality 75 -sample 2x2 -dct int"
    "-q75 -b|-quality 75 -grayscale -dct int"
    "-q95|-quality 95 -sample 2x1 -dct int"
    "-q75 -r|-quality 75 -sample 2x1 -restart 1 -dct int"
    "-q75 -2|-quality 75 -sample 2x1 -optimize -dct int"
)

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

timed() {  # threads (1 or default), command...
    local threads=$1
    shift
    if [ "$threads" = 1 ]; then ZR_THREADS=1 "$timer" "$@"; else "$timer" "$@"; fi
}

encode() {  # purpose image width,height mode threads tool run: one timed encode into runs.csv
    local zr_options=${4%%|*} cjpeg_options=${4#*|} result
    # cjpeg leaves its output to the kernel's write-back and zr syncs its own: without
    # this untimed sync, a run would wait for the disk writes of the runs before it.
    sync
    if [ "$6" = zr ]; then
        # shellcheck disable=SC2086  # the options are separate words
        result=$(timed "$5" "$zr" $zr_options "$images/$2.RGB" "$out/ZR.JPG")
    else
        # shellcheck disable=SC2086
        result=$(timed "$5" "$cjpeg" $cjpeg_options -outfile "$out/cjpeg.jpg" "$images/$2.ppm")
    fi
    echo "$1,$2,$3,$zr_options,$cjpeg_options,$5,$6,$7,${result// /,}" >> "$runs_csv"
}

# `count` rounds after one warm-up pair; each round runs every thread count and mode
# once, so that a noisy moment of the machine spreads over all of them.
compare() {  # purpose (time or memory), image, width,height, count
    local purpose=$1 image=$2 size=$3 count=$4 mode threads r
    encode warm-up "$image" "$size" "${modes[0]}" default zr 0
    encode warm-up "$image" "$size" "${modes[0]}" default cjpeg 0
    for ((r = 1; r <= count; ++r)); do
        echo "$image: round $r of $count" >&2
        for threads in 1 default; do
            for mode in "${modes[@]}"; do
                encode "$purpose" "$image" "$size" "$mode" "$threads" zr "$r"
                encode "$purpose" "$image" "$size" "$mode" "$threads" cjpeg "$r"
            done
        done
    done
}

echo "set,image,width,height,zr_options,cjpeg_options,threads,tool,run,seconds,peak_kib" > "$runs_csv"
timed_images=()
for size in "6000 4000" "1224 816"; do
    for kind in detailed smooth; do
        # shellcheck disable=SC2086
        make_image $kind $size
        compare time "$image" "${size/ /,}" "$runs"
        timed_images+=("$image")
    done
done
make_image detailed 6000 8000
tall=$image
compare memory "$tall" 6000,8000 1
make_image detailed 12000 8000
huge=$image
compare memory "$huge" 12000,8000 1

cpus=$(nproc)
cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    printf 'zr %s against %s: %s, %s, %s CPUs (nproc); %s runs of each, alternating; medians of wall time.\n\n' \
        "$(git -C "$root" describe --always --dirty 2>/dev/null || echo '(no git)')" \
        "$("$cjpeg" -version 2>&1 | head -n 1)" "$(date +%Y-%m-%d)" "${cpu_model:-$(uname -m)}" "$cpus" "$runs"
    grep -v '^warm-up,' "$runs_csv" | awk -v summary="$work/bench.csv" -v cpus="$cpus" \
        -v timed="${timed_images[*]}" -v base=detailed-6000x4000 -v tall="$tall" -v huge="$huge" \
        -f "$root/benchmarks/bench_tables.awk"
} | tee "$work/bench.md"
echo "wrote $work/bench.md, $work/bench.csv and every run in $runs_csv" >&2
