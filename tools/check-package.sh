#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the Debian package as Debian would: builds it (with its test suite) from a clone of
# the committed tree, builds it again without tests from a clone at another path under umask
# 077, and requires the two to be byte for byte the same; then checks the package's contents
# and runs lintian (tests/install/test_package.py). With --autopkgtest it also runs the
# package's autopkgtest on this machine (autopkgtest's null runner installs the package; it
# is purged afterwards, its conffile too). Takes a few minutes.
# Usage: tools/check-package.sh [--autopkgtest]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
tools/deps.sh --check-package

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$top" "$scratch/first"
git clone -q "$top" "$scratch/a/second/at another path"
echo "== building with the test suite"
(cd "$scratch/first" && tools/package.sh)
echo "== building again elsewhere, under umask 077, without the tests"
(cd "$scratch/a/second/at another path" && umask 077 && DEB_BUILD_OPTIONS=nocheck tools/package.sh)

first="$scratch/first/build/package"
second="$scratch/a/second/at another path/build/package"
for deb in "$first"/*.deb; do
    cmp "$deb" "$second/$(basename "$deb")"
    echo "reproducible: $(basename "$deb")"
done

mkdir -p build/package
cp "$first"/* build/package/
/usr/bin/python3 tests/install/test_package.py build/package

if [ "${1:-}" = --autopkgtest ]; then
    echo "== autopkgtest"
    status=0
    autopkgtest build/package/brellicourt_*.deb "$top" -- null || status=$?
    if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
    $as_root dpkg --purge brellicourt > /dev/null
    exit "$status"
fi
