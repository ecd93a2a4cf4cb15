#!/usr/bin/env bash
# Runs lintian on the Debian package and fails on any error or warning; the
# informational tags are shown but pass.
#   check_lintian.sh PACKAGE.deb
set -euo pipefail
deb=$1
# lintian says that it should not run as root, on standard error; it runs all
# the same.
if lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2); then
    echo "check_lintian: $deb has no lintian errors or warnings"
else
    echo "check_lintian: lintian found errors or warnings in $deb" >&2
    exit 1
fi
