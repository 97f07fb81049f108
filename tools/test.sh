#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and its tests, and runs the whole suite through
# CTest. Every test that starts the game starts an X server of its own (Xvfb on a free
# display, through tools/with-xvfb.sh) and stops it afterwards, so tests may run in parallel.
# Arguments go to ctest, e.g. `tools/test.sh -L unit`, `tools/test.sh -L e2e` or
# `tools/test.sh -j2`.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --test
cmake --preset default
cmake --build --preset default -j"$(nproc)"
# The tests leave nothing behind: every game, server and scratch directory of theirs lives
# in a directory of its own that goes with it. The one exception is /tmp/.X11-unix, the
# socket folder every X server on the machine shares: the first X server makes it where the
# system has not, and none removes it.
tmp=${TMPDIR:-/tmp}
before=$(mktemp)
trap 'rm -f "$before"' EXIT
entries() {
    find "$tmp" -mindepth 1 -maxdepth 1 ! -path /tmp/.X11-unix | LC_ALL=C sort
}
entries > "$before"
status=0
ctest --preset default "$@" || status=$?
left=$(entries | LC_ALL=C comm -13 "$before" -)
if [ -n "$left" ]; then
    echo "The tests left these in $tmp:" >&2
    echo "$left" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
