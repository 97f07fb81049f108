#!/bin/sh
# SPDX-License-Identifier: MIT
# Removes what `cmake --install BUILD` installed: the files its install_manifest.txt lists (one
# path a line, spaces and all), then, where empty, the directories that install created, as
# install_directories.txt recorded them before it installed anything, and the game's own
# brellicourt directories. A directory that was there before the install stays, empty or not,
# and so does one that other programs still use. Under DESTDIR, if one is set. PREFIX is the
# one given to `cmake --install --prefix`, if any; by default the build's own.
# Usage: tools/uninstall.sh [BUILD [PREFIX]] (default build)
set -eu
build=${1:-build}
manifest="$build/install_manifest.txt"
record="$build/install_directories.txt"
[ -f "$manifest" ] || { echo "no $manifest: nothing was installed from $build" >&2; exit 1; }
prefix=${2:-$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")}
place="${DESTDIR:-}$prefix"

scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    # The lists leave DESTDIR out.
    rm -f -- "${DESTDIR:-}$path"
    dir=$(dirname -- "$path")
    [ "$(basename -- "$dir")" != brellicourt ] || printf '%s\n' "$dir" >> "$scratch"
done < "$manifest"
# The record of another install (another prefix or DESTDIR) says nothing about this one.
if [ -f "$record" ] && [ "$(head -n 1 "$record")" = "# $place" ]; then
    tail -n +2 "$record" >> "$scratch"
fi
# Deepest first: in reverse order each directory comes before those it is in.
LC_ALL=C sort -ru "$scratch" | while IFS= read -r dir; do
    [ -z "$dir" ] || rmdir -- "${DESTDIR:-}$dir" 2> /dev/null || true
done
rm -f "$record"
