#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that are missing: those needed to build and play the game, and
# with --test also those the test suite uses (--fuzz and --bench: those of the fuzzers and the
# benchmarks too; --package: what making the .deb needs, the package's build dependencies
# included; --check-package: that and lintian and autopkgtest; --test-on: what
# tools/test-on.sh needs to make a fresh Debian system, --emulation what it needs to run one
# of another architecture; --cross ARCH: what tools/test.sh --arch needs to cross-build the
# game and run its unit and process cases for ARCH; --windows: what tools/windows.sh needs
# to cross-build the Windows release, and --windows-test that and Wine, which runs it in the
# tests). Runs apt-get directly as root, else through sudo.
set -eu

cd "$(dirname "$0")/.."
# The packages debian/control's Build-Depends names (debhelper's own left out): with
# `nocheck`, those only the tests need, else those the build needs.
build_depends() {
    awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
         /^[^ ]/ { on = 0 }
         on' debian/control | tr ',' '\n' |
        awk -v want="$1" 'NF && $1 != "debhelper-compat" {
            tests = ($0 ~ /<!nocheck>/)
            # A build tool named with :any, of the machine that builds, is a package here.
            sub(/:any$/, "", $1)
            if ((want == "nocheck") == tests) print $1 }' | tr '\n' ' '
}
# Besides the package's: the compiler and make, which Debian's build-essential brings to a
# package build, and for the tests dpkg-dev, which a package build has anyway.
packages="g++ make $(build_depends build)"
test_packages="$(build_depends nocheck)dpkg-dev"
case "${1:-}" in
--test) packages="$packages $test_packages" ;;
--fuzz) packages="$packages $test_packages clang valgrind" ;;
--bench) packages="$packages $test_packages libbenchmark-dev libasound2-dev libxtst-dev" ;;
--package) packages="$packages dpkg-dev debhelper" ;;
--check-package) packages="$packages dpkg-dev debhelper git lintian autopkgtest" ;;
--test-on) packages="debootstrap debian-archive-keyring git" ;;
--emulation) packages="qemu-user-static binfmt-support" ;;
--cross)
    # ARCH's libraries beside this system's (multiarch); the build's tools, the cross compiler,
    # the emulator and the cases' X server and keys of this system's own. Debian's Allegro
    # headers are of one architecture at a time: ARCH's would take the place of this
    # machine's, which is why this is done in a system of its own (tools/test-on.sh --cross).
    arch=${2:-}
    [ -n "$arch" ] || { echo "--cross needs an architecture" >&2; exit 2; }
    native=$(dpkg --print-architecture)
    if dpkg-query -W -f='${Status}' "liballegro4-dev:$native" 2>/dev/null | grep -q "ok installed"; then
        echo "tools/deps.sh --cross $arch would replace this machine's liballegro4-dev:" \
            "use tools/test-on.sh RELEASE --cross $arch, which does it in a fresh system" >&2
        exit 1
    fi
    packages="dpkg-dev qemu-user-static xvfb xdotool"
    cross_packages=""
    for p in $(build_depends build) libgtest-dev; do
        case "$p" in
        lib*-dev) cross_packages="$cross_packages $p:$arch" ;;
        *) packages="$packages $p" ;;
        esac
    done
    ;;
--windows | --windows-test)
    # The posix-thread variant of mingw-w64, whose C++ runtime has std::thread and std::mutex
    # (GoogleTest uses them); GoogleTest's own source for the cross-built unit tests;
    # debian-archive-keyring checks Allegro's source as apt fetches it. The tests read the
    # executable's resources back with icoutils' wrestool.
    packages="cmake make patch python3 g++-mingw-w64-x86-64-posix nsis googletest"
    packages="$packages debian-archive-keyring"
    [ "$1" = --windows ] || packages="$packages $test_packages wine64 icoutils"
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi

updated=""
install_missing() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $p"
    done
    [ -n "$missing" ] || return 0
    echo "Installing:$missing"
    [ -n "$updated" ] || $as_root apt-get update
    updated=yes
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}
# shellcheck disable=SC2086 # one word per package
install_missing $packages
if [ "${1:-}" = --cross ]; then
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $as_root dpkg --add-architecture "$arch"
        updated=""
    fi
    # shellcheck disable=SC2086 # one word per package
    install_missing "g++-$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)" $cross_packages
fi
# The sanitizers' runtime of the clang that is installed: clang 14 on Debian 12, 19 on 13.
if [ "${1:-}" = --fuzz ]; then
    install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi

# PipeWire's ALSA plugin for the sound-server test case, unpacked into the build tree rather
# than installed: installed, it would make PipeWire the default sound device of the machine.
if [ "${1:-}" = --test ] || [ "${1:-}" = --bench ]; then
    plugins=build/test-deps/pipewire-alsa
    if [ -z "$(find "$plugins" -name libasound_module_pcm_pipewire.so 2>/dev/null)" ]; then
        mkdir -p "$plugins"
        (cd "$plugins" && { apt-get download pipewire-alsa 2>/dev/null ||
            { $as_root apt-get update && apt-get download pipewire-alsa; }; } &&
            dpkg-deb -x pipewire-alsa_*.deb . && rm -f pipewire-alsa_*.deb) ||
            echo "pipewire-alsa could not be fetched: the sound-server case uses PulseAudio" >&2
    fi
fi

# The package's own build dependencies, as debian/control lists them (with the test tools
# unless DEB_BUILD_OPTIONS says nocheck).
case "${1:-}" in --package | --check-package) package=yes ;; *) package="" ;; esac
profiles=""
case "${DEB_BUILD_OPTIONS:-}" in *nocheck*) profiles="-P nocheck" ;; esac
# shellcheck disable=SC2086 # no word, or two
if [ -n "$package" ] && ! dpkg-checkbuilddeps $profiles 2>/dev/null; then
    [ -n "$updated" ] || $as_root apt-get update
    # shellcheck disable=SC2086 # no word, or two
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --no-install-recommends \
        $profiles ./
fi
