#!/usr/bin/env bash
# Developer entry point.
#   ./build.sh sample   install what the build needs, build zr, encode the bundled photograph
#   ./build.sh test     install what the build needs, build and run the whole test suite,
#                       once as a release build and once under AddressSanitizer and
#                       UndefinedBehaviorSanitizer
#   ./build.sh          build the release tree only
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake make libgtest-dev libgmock-dev libjpeg-dev libtiff-dev libbenchmark-dev libhwy-dev)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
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

run_suite() {  # dir
    (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

install_packages
case "${1:-}" in
sample)
    build_tree build/release -DCMAKE_BUILD_TYPE=Release
    # The console speaks Shift-JIS; shown here converted for a UTF-8 terminal.
    build/release/zr -q75 samples/CHELSEA.RGB | iconv -f CP932 -t UTF-8
    echo "wrote samples/CHELSEA.JPG"
    ;;
test)
    build_tree build/release -DCMAKE_BUILD_TYPE=Release -DZR_WERROR=ON
    run_suite build/release
    build_tree build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZR_WERROR=ON -DZR_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize
    ;;
"")
    build_tree build/release -DCMAKE_BUILD_TYPE=Release
    ;;
*)
    echo "usage: ./build.sh [sample|test]" >&2
    exit 2
    ;;
esac
