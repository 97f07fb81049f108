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
dpkg-buildpackage -us -uc -b
# dpkg-buildpackage writes beside the source tree; the results are moved into it.
mkdir -p build/package
for f in "brellicourt_${version}_$arch.deb" "brellicourt-dbgsym_${version}_$arch.deb" \
    "brellicourt_${version}_$arch.buildinfo" "brellicourt_${version}_$arch.changes"; do
    mv "../$f" build/package/
done
echo "Built: build/package/brellicourt_${version}_$arch.deb"
