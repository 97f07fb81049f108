#!/bin/sh
# SPDX-License-Identifier: MIT
# Cross-builds the Windows release on Debian: installs what is missing (tools/deps.sh
# --windows), fetches Allegro 4.4's source from the Debian archive this machine uses and checks
# it, patches it (windows/allegro/) and builds it static with mingw-w64 (kept between runs in
# build/windows/allegro/ until the source, a patch or the toolchain changes), cross-builds the
# game, and writes into build/windows/:
#   brellicourt-VERSION-win64.zip     the game's folder: brellicourt.exe, its four data files,
#                                     allegro.cfg, LICENSE, README.txt
#   brellicourt-VERSION-setup.exe     the same, as an installer (windows/installer.nsi)
# VERSION is debian/changelog's. With --test, also the cross-built unit tests (and Wine, which
# runs them and the game in the suite's windows cases). The builds run as many jobs as -jN
# says, else as BRELLICOURT_JOBS says, else one for each processor (tools/jobs.sh).
# Usage: tools/windows.sh [-jN] [--test]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_leading "$@"
shift "$jobs_read"
jobs_decided
case "${1:-}" in
"") tools/deps.sh --windows ;;
--test) tools/deps.sh --windows-test ;;
*)
    echo "usage: tools/windows.sh [-jN] [--test]" >&2
    exit 2
    ;;
esac

out=$top/build/windows
# The release's date, debian/changelog's, is every file's in the zip, and the one strip
# writes in the executable's header (it takes SOURCE_DATE_EPOCH for the time it would write).
SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)" +%s)
export SOURCE_DATE_EPOCH
released=$(date -u -d "@$SOURCE_DATE_EPOCH" +"%Y-%m-%d %H:%M:%S")
mkdir -p "$out"

# Allegro's source, from the archive apt uses for this machine's release, by a private apt
# configuration with that archive's deb-src line: nothing of the machine's own apt changes.
# apt checks each file against the archive's signed index; the orig tarball is checked again
# here, against its .dsc. Only the orig tarball is used, and the archive has been seen to
# answer 404 for the rest (the Debian part on 12, the .dsc too on 13): apt-get then fails
# although the tarball arrived, and without a .dsc the checksum comes from the archive's
# signed Sources index, which apt checks a .dsc against.
allegro=$out/allegro
apt_dir=$out/apt
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
# Unstable's os-release names no codename; its debian_version does ("forky/sid", say).
[ -n "$codename" ] || codename=$(sed -n 's/^[a-z]*\/\([a-z]*\)$/\1/p' /etc/debian_version)
fetch_source() {
    archive=$(tools/debian-archive.sh)
    [ -n "$archive" ] || { echo "no Debian archive found in this machine's apt sources" >&2; exit 1; }
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $codename main" \
        > "$apt_dir/sources.list"
    cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
EOF
    # As root, apt fetches as its own unprivileged user: the folders it fetches into are its.
    if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
        chown _apt "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"
    fi
    APT_CONFIG=$apt_dir/apt.conf apt-get -q update
    echo "== Fetching Allegro's source (only its orig tarball is used)"
    (cd "$apt_dir/source" && APT_CONFIG=$apt_dir/apt.conf apt-get -q source --download-only \
        allegro4.4) || true
    dsc=$(find "$apt_dir/source" -name 'allegro4.4_*.dsc' | head -n 1)
    if [ -n "$dsc" ]; then
        stanza=$(cat "$dsc")
        from="its .dsc"
    else
        stanza=$(APT_CONFIG=$apt_dir/apt.conf apt-cache showsrc --only-source allegro4.4)
        from="the archive's Sources index"
    fi
    # The first orig tarball listed there that arrived, with its checksum.
    checked=$(printf '%s\n' "$stanza" |
        awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
             on && $3 ~ /\.orig\.tar\./ { print $1 "  " $3 }' |
        while read -r sum name; do
            if [ -f "$apt_dir/source/$name" ]; then
                echo "$sum  $name"
                break
            fi
        done)
    [ -n "$checked" ] || { echo "Allegro's source tarball did not arrive" >&2; exit 1; }
    (cd "$apt_dir/source" && echo "$checked" | sha256sum -c --quiet) ||
        { echo "Allegro's source tarball does not match $from" >&2; exit 1; }
    # Only what was checked stays.
    find "$apt_dir/source" -type f ! -name "${checked#*  }" -delete
}

# What the cached build was made from: the tarball, the patches and the toolchain.
allegro_key() {
    cat "$apt_dir"/source/allegro4.4_*.orig.tar.* windows/allegro/*.patch windows/toolchain.cmake |
        sha256sum | cut -d' ' -f1
}
[ -n "$(find "$apt_dir/source" -name 'allegro4.4_*.orig.tar.*' 2>/dev/null)" ] || fetch_source
if [ ! -f "$allegro/built-from" ] || [ "$(cat "$allegro/built-from")" != "$(allegro_key)" ]; then
    echo "== Building Allegro for Windows"
    rm -rf "$out/allegro-src" "$out/allegro-build" "$allegro"
    mkdir -p "$out/allegro-src"
    tar --no-same-owner -xf "$apt_dir"/source/allegro4.4_*.orig.tar.* -C "$out/allegro-src" \
        --strip-components=1
    for patch in windows/allegro/*.patch; do
        patch -d "$out/allegro-src" -p1 --quiet --forward < "$patch"
    done
    # Static, and only the library: no add-ons, examples, tools, tests or documents. Allegro
    # asks for CMake 2.6's policies, which CMake 4 (Debian unstable) no longer has.
    cmake -S "$out/allegro-src" -B "$out/allegro-build" -Wno-dev --no-warn-unused-cli \
        -DCMAKE_POLICY_VERSION_MINIMUM=3.5 \
        -DCMAKE_TOOLCHAIN_FILE="$top/windows/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$allegro" -DSHARED=OFF -DWANT_ALLEGROGL=OFF \
        -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF -DWANT_EXAMPLES=OFF \
        -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF >/dev/null
    # Allegro's own warnings fill pages: they are in allegro-build.log, shown if it fails.
    cmake --build "$out/allegro-build" -j"$build_jobs" > "$out/allegro-build.log" 2>&1 ||
        { cat "$out/allegro-build.log" >&2; exit 1; }
    cmake --install "$out/allegro-build" >/dev/null
    allegro_key > "$allegro/built-from"
fi

echo "== Building the game for Windows"
cmake --preset windows -DBRELLICOURT_ALLEGRO_PREFIX="$allegro" >/dev/null
targets="brellicourt"
[ "${1:-}" != --test ] || targets="brellicourt unit_tests"
# shellcheck disable=SC2086 # one word per target
cmake --build --preset windows -j"$build_jobs" --target $targets
# The version CMake took from debian/changelog, as the executable's resource and README.txt
# have it: the installer's and the files' names say the same.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/game/CMakeCache.txt")

name=brellicourt-$version
stage=$out/stage
rm -rf "$stage"
cmake --install "$out/game" --prefix "$stage/$name" --strip >/dev/null
rm -f "$out/$name-win64.zip"
python3 tools/make-zip.py "$out/$name-win64.zip" "$stage/$name" "$released"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage/$name" \
    -DOUTFILE="$out/$name-setup.exe" -DLICENSE="$top/LICENSE" \
    -DICON="$top/dist/icons/org.brellicourt.Brellicourt.ico" windows/installer.nsi
echo "Wrote $out/$name-win64.zip and $out/$name-setup.exe"
