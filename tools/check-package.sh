#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the Debian package as Debian would: builds it (with its test suite) from a clone of
# the committed tree, builds it again without tests from a clone at another path under umask
# 077, and requires the two to be byte for byte the same; then checks the package's contents
# and runs lintian (tests/install/test_package.py). With --autopkgtest it also runs the
# package's autopkgtest on this machine (autopkgtest's null runner installs the package; it
# is purged afterwards, its conffile too, and nothing of it may be left). Takes a few minutes.
# With --nocheck the first build leaves out the test suite too, for a system where the suite
# has run already and would take hours again (an emulated one: tools/test-on.sh --arch).
# Usage: tools/check-package.sh [--nocheck] [--autopkgtest]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
first_options=${DEB_BUILD_OPTIONS:-}
autopkgtest=""
for option in "$@"; do
    case "$option" in
    --nocheck) first_options="${first_options:+$first_options }nocheck" ;;
    --autopkgtest) autopkgtest=yes ;;
    *)
        echo "usage: tools/check-package.sh [--nocheck] [--autopkgtest]" >&2
        exit 2
        ;;
    esac
done
DEB_BUILD_OPTIONS=$first_options tools/deps.sh --check-package

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$top" "$scratch/first"
git clone -q "$top" "$scratch/a/second/at another path"
echo "== building$(case "$first_options" in *nocheck*) ;; *) echo " with the test suite" ;; esac)"
(cd "$scratch/first" && DEB_BUILD_OPTIONS=$first_options tools/package.sh)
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

if [ -n "$autopkgtest" ]; then
    echo "== autopkgtest"
    status=0
    autopkgtest build/package/brellicourt_*.deb "$top" -- null || status=$?
    if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
    $as_root dpkg --purge brellicourt > /dev/null
    # Purged, nothing of the package is left: none of its files, and none of its directories
    # but those another package holds too.
    left=""
    for deb in build/package/brellicourt_*.deb; do
        for entry in $(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||'); do
            case "$entry" in "" | /) continue ;; esac
            if [ -L "$entry" ] || [ -f "$entry" ]; then
                left="$left $entry"
            elif [ -d "$entry" ] && ! dpkg-query -S "$entry" > /dev/null 2>&1; then
                left="$left $entry/"
            fi
        done
    done
    if [ -n "$left" ]; then
        echo "purged, the package left:$left" >&2
        [ "$status" -ne 0 ] || status=1
    else
        echo "purged: nothing of the package is left"
    fi
    exit "$status"
fi
