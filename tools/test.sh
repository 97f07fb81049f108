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
# The tests leave nothing behind, and only what they leave counts: every test gets a
# temporary folder of the suite's own (TMPDIR), which must be empty at the end, and the few
# names the suite's tools make in /tmp whatever TMPDIR says count there only where they are
# the suite's own (tools/leftovers.py says which), so another program's files in /tmp
# meanwhile are no concern of the suite's.
suite=$(mktemp -d "${TMPDIR:-/tmp}/brellicourt-suite.XXXXXX")
trap 'rm -rf "$suite"' EXIT
mkdir "$suite/tmp"
status=0
TMPDIR="$suite/tmp" BRELLICOURT_X_DISPLAYS="$suite/displays" \
    BRELLICOURT_WINE_FOLDERS="$suite/wine-folders" BRELLICOURT_LEFT_OUT="$suite/left-out" \
    ctest --preset default "$@" || status=$?
# The cases that cannot hold here (under an emulator, say: tests/support/emulation.py) are
# left out with their reasons, which are said here, last, rather than among CTest's skips.
if [ -s "$suite/left-out" ]; then
    sort -u "$suite/left-out" > "$suite/left-out.sorted"
    echo "Left out here, $(wc -l < "$suite/left-out.sorted") cases or measures:"
    sed 's/\t/: /; s/^/    /' "$suite/left-out.sorted"
fi
if ! left=$(python3 tools/leftovers.py "$suite/tmp" "$suite/displays" "$suite/wine-folders"); then
    echo "The tests left these behind:" >&2
    echo "$left" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
