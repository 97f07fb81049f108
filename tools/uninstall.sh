#!/bin/sh
# SPDX-License-Identifier: MIT
# Removes what `cmake --install BUILD` installed, as its install_manifest.txt lists it (one
# path a line, spaces and all), then every directory the removal left empty, up to the
# installation prefix (under DESTDIR, if one is set), or for a file outside it (the sound
# setting under /etc, in Debian's layout) up to the top directory it is in: directories that
# other programs still use keep their files and stay. PREFIX is the one given to `cmake --install --prefix`, if
# any; by default the build's own. Usage: tools/uninstall.sh [BUILD [PREFIX]] (default build)
set -eu
build=${1:-build}
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] || { echo "no $manifest: nothing was installed from $build" >&2; exit 1; }
prefix=${2:-$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")}
stop="${DESTDIR:-}$prefix"

while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    # The list leaves DESTDIR out.
    path="${DESTDIR:-}$path"
    rm -f -- "$path"
    top=$stop
    if [ "${path#"$stop"/}" = "$path" ]; then
        rest=${path#"${DESTDIR:-}"/}
        top="${DESTDIR:-}/${rest%%/*}"
    fi
    dir=$(dirname -- "$path")
    while [ "$dir" != "$top" ] && [ "${dir#"$top"/}" != "$dir" ] &&
        rmdir -- "$dir" 2> /dev/null; do
        dir=$(dirname -- "$dir")
    done
done < "$manifest"
