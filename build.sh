#!/usr/bin/env bash
# Developer entry point.
#   ./build.sh sample   install what the build needs, build zr and its converters (no
#                       tests), encode the bundled photograph
#   ./build.sh test     install what the build needs, build and run the whole test suite,
#                       once as a release build and once under AddressSanitizer and
#                       UndefinedBehaviorSanitizer (the end-to-end tests each time with
#                       the default thread count and with ZR_THREADS=1), and the pipeline
#                       tests under ThreadSanitizer; then build the Debian package and,
#                       as root, install it, use it and remove it
#   ./build.sh package  build the Debian package (build/package/zr_*.deb)
#   ./build.sh bench [--runs N]
#                       install what the build needs (cjpeg included), build the
#                       release tree and time whole encodes against cjpeg
#                       (benchmarks/compare_cjpeg.sh; 10 runs per mode by default);
#                       results in build/bench
#   ./build.sh          build the release tree only
set -euo pipefail
cd "$(dirname "$0")"

# libjpeg-turbo-progs: djpeg for the tests, cjpeg for the benchmark.
packages=(g++ cmake make dpkg-dev file netpbm libjpeg-turbo-progs libgtest-dev libgmock-dev libjpeg-dev libtiff-dev libpng-dev libbenchmark-dev libhwy-dev libssl-dev libtbb-dev groff-base man-db)

install_packages() {  # package...
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    else
        echo "missing packages: ${missing[*]}" >&2
        echo "install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

jobs=$(nproc)

build_tree() {  # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

build_package() {  # prints the package's path; the build's own output goes to stderr
    cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build build/package -j "$jobs" >&2
    (cd build/package && cpack -G DEB >/dev/null)
    ls build/package/zr_*.deb
}

run_suite() {  # dir, extra ctest arguments...
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

install_packages "${packages[@]}"
case "${1:-}" in
sample)
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release -j "$jobs" --target zr converters
    build/release/zr -q75 samples/CHELSEA.RGB
    echo "wrote samples/CHELSEA.JPG"
    ;;
test)
    build_tree build/release -DCMAKE_BUILD_TYPE=Release -DZR_WERROR=ON
    # The per-stage benchmarks are built on request only; building them here keeps
    # them in step with the code they time.
    cmake --build build/release -j "$jobs" --target zr_bench
    run_suite build/release
    build_tree build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZR_WERROR=ON -DZR_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize
    # ThreadSanitizer: the pipeline's own tests and whole encodes at several thread counts.
    cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_WERROR=ON -DZR_TSAN=ON >/dev/null
    cmake --build build/tsan -j "$jobs" --target zr zr_scan_tests zr_equivalence_tests
    TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" run_suite build/tsan -L pipeline
    deb=$(build_package)
    if [ "$(id -u)" -eq 0 ]; then
        tests/package/check_deb.sh "$deb"
    else
        echo "not root: $deb built, install check skipped" >&2
    fi
    ;;
package)
    build_package
    ;;
bench)
    shift
    # Build output to stderr: standard output is the Markdown table.
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZR_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build build/release -j "$jobs" --target zr zr_bench_images zr_bench_timer >&2
    benchmarks/compare_cjpeg.sh "$@"
    ;;
"")
    build_tree build/release -DCMAKE_BUILD_TYPE=Release
    ;;
*)
    echo "usage: ./build.sh [sample|test|package|bench [--runs N]]" >&2
    exit 2
    ;;
esac
