#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command under an X server of its own: Xvfb on a free display, stopped afterwards.
# Usage: tools/with-xvfb.sh COMMAND [ARG...]
set -eu
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display itself and writes its number once it is ready; it gets 30 s, as
# the server a test starts of its own does (tests/support/player.py, XServer), and six times
# that under an emulator (tools/test-on.sh --arch, tests/support/emulation.py).
# -noreset: by default the server resets when its last client leaves, and refuses
# connections meanwhile, which a test starting the next game would meet.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
limit=300
[ -z "${BRELLICOURT_EMULATED:-}" ] || limit=1800
tries=0
until [ -s "$scratch/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt "$limit" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$scratch/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY
# The suite (tools/test.sh) counts this display's lock and socket in /tmp as its own.
[ -z "${BRELLICOURT_X_DISPLAYS:-}" ] || echo "$DISPLAY" >>"$BRELLICOURT_X_DISPLAYS"
echo "Xvfb is on display $DISPLAY"
"$@"
