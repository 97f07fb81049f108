#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package the Debian way (dpkg-buildpackage with debhelper; the test suite
# runs during the build unless DEB_BUILD_OPTIONS contains nocheck) and leaves it in
# build/package/: the .deb, its -dbgsym .deb, the .buildinfo and the .changes.
# Install it with: sudo apt install ./build/package/brellicourt_*.deb
set -eu
cd "$(dirname "$0")/.."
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
