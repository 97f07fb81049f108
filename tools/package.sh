#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package the Debian way (dpkg-buildpackage with debhelper; the test suite
# runs during the build unless DEB_BUILD_OPTIONS contains nocheck) and leaves it in
# build/package/: the .deb, its -dbgsym .deb, the .buildinfo and the .changes.
# Install it with: sudo apt install ./build/package/brellicourt_*.deb
# The build and its tests run as many jobs as -jN says, else as BRELLICOURT_JOBS says (either
# handed to debhelper as DEB_BUILD_OPTIONS's parallel=N), else as DEB_BUILD_OPTIONS's
# parallel=N says, else one for each processor (dpkg-buildpackage's own default).
# Usage: tools/package.sh [-jN]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_only "tools/package.sh [-jN]" "$@"
jobs_from_variable
if [ -n "$build_jobs" ]; then
    options="parallel=$build_jobs"
    for option in ${DEB_BUILD_OPTIONS:-}; do
        case "$option" in parallel=*) ;; *) options="$options $option" ;; esac
    done
    export DEB_BUILD_OPTIONS="$options"
fi
tools/deps.sh --package
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
# Without the tests, the build needs none of the packages only they use (debian/control marks
# them <!nocheck>), and dpkg-buildpackage is told so.
profiles=""
case "${DEB_BUILD_OPTIONS:-}" in *nocheck*) profiles="-Pnocheck" ;; esac
# shellcheck disable=SC2086 # no word, or one
dpkg-buildpackage -us -uc -b $profiles
# dpkg-buildpackage writes beside the source tree; the results are moved into it.
mkdir -p build/package
for f in "brellicourt_${version}_$arch.deb" "brellicourt-dbgsym_${version}_$arch.deb" \
    "brellicourt_${version}_$arch.buildinfo" "brellicourt_${version}_$arch.changes"; do
    mv "../$f" build/package/
done
echo "Built: build/package/brellicourt_${version}_$arch.deb"
