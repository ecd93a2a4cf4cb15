#!/usr/bin/env bash
# Developer entry point.
#   ./build.sh sample   install what the build needs, build zr and its converters (no
#                       tests), encode the bundled photograph
#   ./build.sh test     install what the build needs, build and run the whole test suite,
#                       once as a release build and once under AddressSanitizer and
#                       UndefinedBehaviorSanitizer (the end-to-end tests each time with
#                       the default thread count and with ZR_THREADS=1), and the pipeline
#                       tests under ThreadSanitizer; the recorded-encode digests once
#                       more under each other SIMD target the machine runs (ZR_SIMD) in
#                       those three trees, the end-to-end tests too in the release
#                       tree, and in the package's tree (Debian's packaging flags) under
#                       every target; the fuzz targets built with clang and run
#                       briefly (tests/fuzz/run_fuzz.sh); then build the Debian package
#                       from the package's tree, check its programs' hardening and
#                       fail on any lintian error or warning, and, as root, install
#                       it, use it and remove it
#   ./build.sh package  build the Debian package (build/package/zr_*.deb) with
#                       Debian's packaging flags
#   ./build.sh bench [--runs N]
#                       install what the build needs (cjpeg included), build the
#                       release tree and time whole encodes against cjpeg
#                       (benchmarks/compare_cjpeg.sh; 10 runs per mode by default);
#                       results in build/bench
#   ./build.sh          build the release tree only
set -euo pipefail
cd "$(dirname "$0")"

# libjpeg-turbo-progs: djpeg for the tests, cjpeg for the benchmark; clang with its
# runtimes (libFuzzer) for the fuzz tree; an sshd, ssh, GNU parallel and rsync for
# the README's recipes over ssh; lintian for the package's check.
packages=(g++ cmake make dpkg-dev file netpbm libjpeg-turbo-progs libgtest-dev libgmock-dev libjpeg-dev libtiff-dev libpng-dev liblcms2-dev pkgconf libbenchmark-dev libhwy-dev libssl-dev groff-base man-db clang libclang-rt-14-dev openssh-server openssh-client parallel rsync lintian)

install_packages() {  # package...
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        # Another apt-get or dpkg may hold the lock: wait for it.
        apt-get update -q -o DPkg::Lock::Timeout=600
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}"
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

run_suite() {  # dir, extra ctest arguments...
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

# The tests of whole encodes: their recorded digests, and the end-to-end suite at
# the default thread count.
digest_tests=(-R '^Scenarios/RecordedEncodes\.')
e2e_tests=(-L '^e2e$' -E '^OneThread\.')

# The SIMD targets this machine runs but the best, in ZR_SIMD's words: a plain
# run already has the best.
other_simd_targets() {
    build/release/zr_simd_targets | tail -n +2
}

run_suite_per_target() {  # dir, ctest arguments...: once under each other target
    local dir=$1 target
    shift
    for target in $(other_simd_targets); do
        echo "== $dir with ZR_SIMD=$target"
        ZR_SIMD=$target run_suite "$dir" "$@"
    done
}

# The package's tree, built with the flags a Debian package build passes
# (dpkg-buildflags, hardening on: PIE, full RELRO, BINDNOW, _FORTIFY_SOURCE=2,
# stack protector) and CMake's build type None as debhelper sets it. The
# recorded digests run in it too, so that the code -O2 makes is the code
# tested. The flags are given on each configure, not left to the first one's
# environment, so that an older tree takes them too. Installing builds only
# what is installed, not the tests.
package_tree=build/package
build_package_tree() {  # targets...
    (
        eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
        cmake -S . -B "$package_tree" -DCMAKE_BUILD_TYPE=None -DZR_WERROR=ON -DZR_BUILD_TESTS=ON \
            -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
            -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    )
    cmake --build "$package_tree" -j "$jobs" --target zr converters zr_package_files "$@"
}

build_package() {  # prints the package's path; the build's own output goes to stderr
    rm -f "$package_tree"/zr_*.deb
    (cd "$package_tree" && cpack -G DEB >/dev/null)
    ls "$package_tree"/zr_*.deb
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
    # The plain runs use the best SIMD target.
    unset ZR_SIMD
    build_tree build/release -DCMAKE_BUILD_TYPE=Release -DZR_WERROR=ON
    # The per-stage benchmarks are built on request only; building them here keeps
    # them in step with the code they time.
    cmake --build build/release -j "$jobs" --target zr_bench
    run_suite build/release
    run_suite_per_target build/release "${digest_tests[@]}"
    run_suite_per_target build/release "${e2e_tests[@]}"
    build_tree build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZR_WERROR=ON -DZR_SANITIZE=ON
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
    run_suite build/sanitize
    run_suite_per_target build/sanitize "${digest_tests[@]}"
    unset ASAN_OPTIONS UBSAN_OPTIONS
    # ThreadSanitizer: the pipeline's own tests and whole encodes at several thread counts.
    cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_WERROR=ON -DZR_TSAN=ON >/dev/null
    cmake --build build/tsan -j "$jobs" --target zr zr_scan_tests zr_equivalence_tests
    export TSAN_OPTIONS=halt_on_error=1
    run_suite build/tsan -L pipeline
    run_suite_per_target build/tsan "${digest_tests[@]}"
    unset TSAN_OPTIONS
    build_package_tree zr_equivalence_tests
    run_suite "$package_tree" "${digest_tests[@]}"
    run_suite_per_target "$package_tree" "${digest_tests[@]}"
    # The libFuzzer programs (clang): every target for a short, seeded run.
    CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_FUZZ=ON -DZR_WERROR=ON \
        -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build build/fuzz -j "$jobs" --target zr_fuzzers
    tests/fuzz/run_fuzz.sh build/fuzz
    deb=$(build_package)
    tests/package/check_hardening.sh "$deb"
    tests/package/check_lintian.sh "$deb"
    if [ "$(id -u)" -eq 0 ]; then
        tests/package/check_deb.sh "$deb"
    else
        echo "not root: $deb built, install check skipped" >&2
    fi
    ;;
package)
    build_package_tree >&2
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
