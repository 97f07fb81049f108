#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and its tests, and runs the whole suite through
# CTest. Every test that starts the game starts an X server of its own (Xvfb on a free
# display, through tools/with-xvfb.sh) and stops it afterwards, so tests may run in parallel.
# Arguments go to ctest, e.g. `tools/test.sh -L unit`, `tools/test.sh -L e2e` or
# `tools/test.sh -j2`; the build runs as many jobs as ctest's -j says, else as
# BRELLICOURT_JOBS says, else one for each processor (tools/jobs.sh).
# With --arch ARCH (arm64, armhf), the game and its unit and process cases are cross-built for
# that architecture into build-ARCH/ and run under qemu's user-mode emulator, which the suite
# knows (tests/support/emulation.py). That installs ARCH's Allegro in place of this machine's,
# so it is meant for a system of its own: tools/test-on.sh RELEASE --cross ARCH.
# Interrupted (INT, TERM, HUP, to it or to its process group), it ends the suite's processes,
# takes back the emulator's registration and removes the suite's folder, as when it ends.
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
# shellcheck source=tools/interrupts.sh
. tools/interrupts.sh
arch=""
suite=""
emulating=""
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
# shellcheck disable=SC2317 # run by the traps
cleanup() {
    # The suite's processes: this script's, and those that left its tree but carry the
    # suite's folder in their environment.
    ended_processes TERM "${suite:+BRELLICOURT_LEFT_OUT=$suite/left-out}"
    [ -z "$suite" ] || rm -rf "$suite"
    [ -z "$emulating" ] || $as_root tools/emulation.sh off "$arch" $$
}
interrupts_trapped
if [ "${1:-}" = --arch ]; then
    [ -n "${2:-}" ] || { echo "--arch needs an architecture" >&2; exit 2; }
    arch=$2
    shift 2
fi
jobs_among "$@"
jobs_decided
if [ -z "$arch" ]; then
    tools/deps.sh --test
    step cmake --preset default
    step cmake --build --preset default -j"$build_jobs"
    set -- --preset default "$@"
else
    tools/deps.sh --cross "$arch"
    build=build-$arch
    export BRELLICOURT_EMULATED=qemu-user
    step cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=tools/cross-linux.cmake \
        -DBRELLICOURT_ARCH="$arch" -DBUILD_TESTING=ON -DBRELLICOURT_WINDOWS_TESTS=OFF
    step cmake --build "$build" -j"$build_jobs"
    # The process cases start the game as a player would, which needs the kernel to hand
    # ARCH's programs to the emulator: registered for this run unless it is already (by
    # tools/test-on.sh, say, outside the system it makes).
    if ! "$build/tests/unit/unit_tests" --gtest_list_tests > /dev/null 2>&1; then
        emulating=yes
        $as_root tools/emulation.sh on "$arch" $$
    fi
    set -- --test-dir "$build" --output-on-failure -L '^(unit|process)$' "$@"
fi
# The tests leave nothing behind, and only what they leave counts: every test gets a
# temporary folder of the suite's own (TMPDIR), which must be empty at the end, and the few
# names the suite's tools make in /tmp whatever TMPDIR says count there only where they are
# the suite's own (tools/leftovers.py says which), so another program's files in /tmp
# meanwhile are no concern of the suite's.
suite=$(mktemp -d "${TMPDIR:-/tmp}/brellicourt-suite.XXXXXX")
mkdir "$suite/tmp"
status=0
# The tools the suite runs that build (tools/windows.sh) build with the suite's count.
step TMPDIR="$suite/tmp" BRELLICOURT_X_DISPLAYS="$suite/displays" \
    BRELLICOURT_WINE_FOLDERS="$suite/wine-folders" BRELLICOURT_LEFT_OUT="$suite/left-out" \
    BRELLICOURT_JOBS="$build_jobs" ctest -O "$suite/ctest.log" "$@" || status=$?
# Said here, last, rather than among CTest's lines (tools/summary.py): the cases that cannot
# hold here (under an emulator, say: tests/support/emulation.py), left out with their
# reasons; the skipped ones with theirs; the ones CTest killed at their timeout; and what the
# tests left behind, which fails the run.
python3 tools/summary.py "$suite" || [ "$status" -ne 0 ] || status=1
exit "$status"
