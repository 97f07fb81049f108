#!/bin/sh
# SPDX-License-Identifier: MIT
# Cuts a release: from the committed tree alone (it refuses a tree with changes not committed)
# and into build/release/VERSION/ (VERSION and the date are debian/changelog's latest entry):
#   brellicourt-VERSION.tar.xz               the source, what `git archive` holds
#   brellicourt_VERSION.dsc, brellicourt_VERSION.tar.xz
#                                            the Debian source package made from it
#   brellicourt[-dbgsym]_VERSION_amd64.deb   built from that source package, on this machine
#   brellicourt[-dbgsym]_VERSION_arm64.deb   cross-built from it in a fresh Debian 13
#                                            (tools/test-on.sh's way); --no-arm64 leaves it out
#   brellicourt-VERSION-win64.zip, brellicourt-VERSION-setup.exe
#                                            tools/windows.sh, run in the unpacked tarball
#   brellicourt-VERSION-notes.txt            the changelog's entry, for players
#   SHA256SUMS                               of all of the above
# Every file is the same byte for byte wherever, whenever and under whatever umask it is made
# from the same commit: the tarball is sorted, owned by 0, with fixed modes and every date the
# changelog's (SOURCE_DATE_EPOCH); the packages take that date too.
# With --check DIR, checks a made release as it ships: its checksums; its .debs and source
# package by lintian (and the amd64 one by tests/install/test_package.py); the zip's game and
# the installer under Wine by the suite's windows cases; and its tarball, unpacked in a fresh
# Debian 13, built and tested there by its own tools/test.sh (ARGS go to it, e.g. -j2).
# Usage: tools/release.sh [--no-arm64]
#        tools/release.sh --check DIR [ARGS for tools/test.sh]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${BRELLICOURT_JOBS:-$(nproc)}
usage() {
    echo "usage: tools/release.sh [--no-arm64] | --check DIR [ARGS for tools/test.sh]" >&2
    exit 2
}

# Run by the release for the arm64 package (below), inside the fresh Debian 13 that
# tools/test-on.sh makes, whose apt and architectures it changes: the source package in DIR
# cross-built for ARCH, its .debs left in DIR. Usage: tools/release.sh --cross-deb ARCH DIR
if [ "${1:-}" = --cross-deb ]; then
    [ -n "${TEST_ON_COMMAND:-}" ] || {
        echo "--cross-deb changes the system it runs on: it runs in tools/test-on.sh's" >&2
        exit 2
    }
    arch=$2
    dir=$3
    dpkg --add-architecture "$arch"
    apt-get -q update
    DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends \
        dpkg-dev "crossbuild-essential-$arch" > /dev/null
    dsc=$(find "$dir" -maxdepth 1 -name 'brellicourt_*.dsc')
    rm -rf /root/cross
    mkdir /root/cross
    dpkg-source -x "$dsc" /root/cross/brellicourt
    cd /root/cross/brellicourt
    DEBIAN_FRONTEND=noninteractive apt-get -q build-dep -y --no-install-recommends \
        -a "$arch" -Pcross,nocheck ./ > /dev/null
    DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a "$arch" -Pcross,nocheck -us -uc -b -j"$jobs"
    cp ../*.deb "$dir/"
    exit 0
fi

version=$(dpkg-parsechangelog -S Version)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -S Timestamp)
export SOURCE_DATE_EPOCH
name=brellicourt-$version

if [ "${1:-}" = --check ]; then
    [ -n "${2:-}" ] || usage
    dir=$(cd "$2" && pwd)
    shift 2
    # The rest of this runs on this machine's build of the tree: its version must be the
    # release's, or the cases would look for other files.
    [ -f "$dir/$name.tar.xz" ] || {
        echo "$dir holds no $name.tar.xz: check a release of this tree's version" >&2
        exit 1
    }
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/brellicourt-release-check.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    # Every check runs, whichever fails; the failed ones are named at the end.
    failed=""
    echo "== checksums"
    (cd "$dir" && sha256sum --strict -c SHA256SUMS) || failed="$failed checksums"
    echo "== the packages, lintian"
    tools/deps.sh --check-package
    mkdir "$scratch/amd64"
    ln -s "$dir"/brellicourt*_amd64.deb "$dir/brellicourt_$version.dsc" \
        "$dir/brellicourt_$version.tar.xz" "$scratch/amd64/"
    python3 tests/install/test_package.py "$scratch/amd64" || failed="$failed amd64-packages"
    # The arm64 packages together, as lintian takes one build's.
    if [ -f "$dir/brellicourt_${version}_arm64.deb" ]; then
        tags=$(lintian -I -E --pedantic "$dir"/brellicourt*_arm64.deb | grep '^[EWIP]:' || true)
        if [ -z "$tags" ]; then
            echo "lintian: nothing to say of the arm64 packages"
        else
            echo "$tags" >&2
            failed="$failed arm64-packages"
        fi
    fi
    echo "== the zip and the installer under Wine"
    # The suite's windows cases, on the release's files in place of the ones tools/windows.sh
    # makes here (and without the cross-built unit tests, which a release does not hold).
    tools/deps.sh --windows-test
    mkdir "$scratch/windows"
    ln -s "$dir/$name-win64.zip" "$dir/$name-setup.exe" "$scratch/windows/"
    BRELLICOURT_WINDOWS="$scratch/windows" tools/test.sh -j2 -L windows \
        --fixture-exclude-setup windows_release \
        -E '^windows\.(release|reproducible)$|unit_tests_pass' || failed="$failed windows"
    echo "== the tarball in a fresh Debian 13: tools/test.sh $*"
    # A minimal system has no xz to unpack it with. The arguments, each quoted for the shell
    # that runs the command there.
    arguments=""
    for argument in "$@"; do
        arguments="$arguments '$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")'"
    done
    mkdir "$scratch/source"
    ln "$dir/$name.tar.xz" "$scratch/source/" 2> /dev/null || cp "$dir/$name.tar.xz" "$scratch/source/"
    tools/test-on.sh 13 --with "$scratch/source" --run \
        "apt-get -q update > /dev/null && apt-get -q install -y --no-install-recommends xz-utils > /dev/null &&
         cd /root && tar -xf with/$name.tar.xz && cd $name && tools/test.sh$arguments" ||
        failed="$failed debian-13"
    if [ -n "$failed" ]; then
        echo "== $dir: failed:$failed" >&2
        exit 1
    fi
    echo "== $dir: checked"
    exit 0
fi

arm64=yes
case "${1:-}" in
"") ;;
--no-arm64) arm64="" ;;
*) usage ;;
esac

# Only what is committed is released.
if [ -n "$(git status --porcelain)" ]; then
    echo "the tree has changes not committed (git status): commit them, or stash them" >&2
    exit 1
fi
DEB_BUILD_OPTIONS=nocheck tools/deps.sh --package

out=$top/build/release/$version
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "$top/build/release/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
took() {
    echo "== $1 in $(($(date +%s) - started)) s"
    started=$(date +%s)
}

echo "== $name.tar.xz from $(git rev-parse --short HEAD)"
mkdir "$work/tree"
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | tar -x -p -C "$work/tree"
tar -C "$work/tree" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode='u=rwX,go=rX' -cf - "$name" |
    xz -6 -T1 -c > "$out/$name.tar.xz"
took "the source tarball"

# Everything else is made from the tarball, as whoever takes it would.
echo "== the Debian source package"
mkdir "$work/source"
tar -x -p -f "$out/$name.tar.xz" -C "$work/source"
(cd "$work/source" && dpkg-source -b "$name")
cp "$work/source/brellicourt_$version.dsc" "$work/source/brellicourt_$version.tar.xz" "$out/"
took "the source package"

echo "== the amd64 package, from the source package"
mkdir "$work/deb"
dpkg-source -x "$out/brellicourt_$version.dsc" "$work/deb/$name"
(cd "$work/deb/$name" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck -j"$jobs")
cp "$work/deb"/*.deb "$out/"
took "the amd64 package"

echo "== the Windows zip and installer, from the tarball"
(cd "$work/source/$name" && BRELLICOURT_JOBS=$jobs tools/windows.sh)
cp "$work/source/$name/build/windows/$name-win64.zip" \
    "$work/source/$name/build/windows/$name-setup.exe" "$out/"
took "the Windows release"

# The changelog's entry as a player reads it: its title, then its lines without their indent.
{
    echo "Brellicourt $version, released $(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%-d %B %Y')"
    echo
    dpkg-parsechangelog -S Changes | sed '1,3d; s/^\.$//; s/^  //'
} > "$out/$name-notes.txt"

if [ -n "$arm64" ]; then
    echo "== the arm64 package, cross-built from the source package in a fresh Debian 13"
    mkdir "$work/arm64"
    cp "$out/brellicourt_$version.dsc" "$out/brellicourt_$version.tar.xz" "$work/arm64/"
    BRELLICOURT_JOBS=$jobs tools/test-on.sh 13 --with "$work/arm64" \
        --run "tools/release.sh --cross-deb arm64 /root/with"
    cp "$work/arm64"/*_arm64.deb "$out/"
    took "the arm64 package"
fi

(cd "$out" && for f in *; do sha256sum -- "$f"; done > "$work/SHA256SUMS")
mv "$work/SHA256SUMS" "$out/SHA256SUMS"
echo "Released: $out"
(cd "$out" && cat SHA256SUMS)
