#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command under an X server of its own: Xvfb on a free display, stopped afterwards.
# Usage: tools/with-xvfb.sh COMMAND [ARG...]
set -eu
# A case of the suite's (BRELLICOURT_CASE, from tests/support/python_tests.cmake) keeps its
# temporary files in a folder of its own in the suite's temporary one, whose file .case names
# it, so that what a case CTest had to kill leaves is told from the suite's leftovers
# (tools/leftovers.py). A short name: the sound servers' sockets are made in there, and a
# socket's path has at most 107 bytes.
own_tmp=""
if [ -n "${BRELLICOURT_CASE:-}" ] && [ -n "${TMPDIR:-}" ]; then
    own_tmp=$(mktemp -d "$TMPDIR/case.XXXXXX")
    printf '%s\n' "$BRELLICOURT_CASE" >"$own_tmp/.case"
    TMPDIR=$own_tmp
    export TMPDIR
fi
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
    if [ -n "$own_tmp" ]; then
        rm -f "$own_tmp/.case"
        rmdir "$own_tmp" 2>/dev/null || true
    fi
}
trap cleanup EXIT INT TERM

# Only the command's own clients may use the display: the server takes the connections that
# bring the cookie of an authority file of its own, which XAUTHORITY names for the command.
# Its number is free by the lock in /tmp and by the socket in the network's abstract
# namespace, which another program's server run with a /tmp of its own does not see: without
# the cookie, that program's clients would reach this server where their own failed to start.
# One entry of the file's format (Xau): the local family (256), this host, any display number,
# then the cookie's name and 16 random bytes, each field after its length in two bytes.
two_bytes() {
    # shellcheck disable=SC2059 # the octal escapes are the format
    printf "\\$(printf %03o $(($1 / 256)))\\$(printf %03o $(($1 % 256)))"
}
host=$(uname -n)
XAUTHORITY=$scratch/Xauthority
{
    printf '\001\000'
    two_bytes "${#host}"
    printf '%s' "$host"
    printf '\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'
    head -c 16 /dev/urandom
} >"$XAUTHORITY"
export XAUTHORITY

# Xvfb picks a free display itself and writes its number once it is ready; it gets 30 s, as
# the server a test starts of its own does (tests/support/player.py, XServer), and six times
# that under an emulator (tools/test-on.sh --arch, tests/support/emulation.py).
# -noreset: by default the server resets when its last client leaves, and refuses
# connections meanwhile, which a test starting the next game would meet.
Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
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
# The suite (tools/test.sh) counts this display's lock and socket in /tmp as its own, as the
# case's (tools/leftovers.py).
[ -z "${BRELLICOURT_X_DISPLAYS:-}" ] ||
    printf '%s %s\n' "$DISPLAY" "${BRELLICOURT_CASE:-}" >>"$BRELLICOURT_X_DISPLAYS"
echo "Xvfb is on display $DISPLAY"
"$@"
