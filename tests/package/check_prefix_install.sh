#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and checks the installed zr.
#   check_prefix_install.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
[ -x "$prefix/libexec/zr/TIF_PLUG.EXE" ] || { echo "converters not in libexec/zr" >&2; exit 1; }
[ ! -e "$prefix/bin/TIF_PLUG.EXE" ] || { echo "a converter was installed on PATH" >&2; exit 1; }
"$(dirname "$0")/check_installed.sh" "$prefix/bin/zr"
