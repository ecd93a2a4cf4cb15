#!/usr/bin/env bash
# Short libFuzzer runs of every fuzz target of a ZR_FUZZ build:
#   tests/fuzz/run_fuzz.sh BUILD_DIR [RUNS]
# Each target starts from a scratch copy of its committed corpus (which
# libFuzzer would otherwise add to), with a fixed seed, RUNS inputs (default
# 60000), its dictionary (tests/fuzz/TARGET.dict) where it has one, and the
# converters' memory bound as the largest allocation allowed.
# Fails when any target crashes, leaks, exceeds the bound or hangs; the
# input that did it is kept under BUILD_DIR/fuzz-artifacts/TARGET/. The
# seed fixes libFuzzer's choices, yet two runs can still part a little (the
# values its comparison tracing sees vary), so the kept input is what
# reproduces a failure.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-60000}
corpora=$(cd "$(dirname "$0")/corpus" && pwd)
targets=(bmp tiff png pnm p2 geometry)

# The converters' address-space bound (plugins/common/memory_bound.h).
memory_bound_mb=256
# Seconds one input may take: far above any seed's time under the sanitizers.
input_timeout=20

for target in "${targets[@]}"; do
    program=$build/tests/fuzz/zr_fuzz_$target
    if [ ! -x "$program" ]; then
        echo "$program is missing: configure with -DZR_FUZZ=ON and build the target zr_fuzzers" >&2
        exit 2
    fi
done

# Memory-backed scratch where there is one: the TIFF, PNG and geometry
# targets write every input to a file, and the geometry probes look their
# names up in a directory. The targets make their own directories under it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

# Readable stack traces where LLVM's symbolizer is installed.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    for symbolizer in "$(command -v llvm-symbolizer || true)" /usr/lib/llvm-*/bin/llvm-symbolizer; do
        if [ -x "$symbolizer" ]; then
            export ASAN_SYMBOLIZER_PATH=$symbolizer
            break
        fi
    done
fi
# handle_abort: a broken contract (an abort) gets its stack printed too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for target in "${targets[@]}"; do
    corpus=$scratch/$target
    artifacts=$build/fuzz-artifacts/$target
    cp -R "$corpora/$target" "$corpus"
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    log=$scratch/$target.log
    dictionary=()
    if [ -f "$corpora/../$target.dict" ]; then dictionary=(-dict="$corpora/../$target.dict"); fi
    start=$SECONDS
    if "$build/tests/fuzz/zr_fuzz_$target" -runs="$runs" -seed=1 \
        -malloc_limit_mb=$memory_bound_mb -rss_limit_mb=2048 -timeout=$input_timeout \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dictionary[@]}" "$corpus" >"$log" 2>&1; then
        rmdir "$artifacts"
        echo "$target: passed, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs in $((SECONDS - start)) s"
    else
        echo "$target: FAILED after $((SECONDS - start)) s; the end of its log:"
        tail -n 80 "$log"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]} (inputs in $build/fuzz-artifacts)" >&2
    exit 1
fi
echo "fuzzing passed: ${targets[*]}, $runs runs each"
