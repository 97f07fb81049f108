#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the benchmarks (optimised) and runs them all under an X server of its own, then
# prints one table: frame cost against its floors, the rules' cost, tick pacing idle and with
# the other core busy, start-up time, and the sounds through PipeWire and PulseAudio by the
# game's own driver and by Allegro's ALSA driver, idle and busy (a minute each): how late, and
# how many cut or holed; how soon the sound is back after each server restarts; the holes of
# the game's driver with every core busy and a build beside (five minutes a server), and whose
# each is; the first frame with nobody answering and the driver's cost through an outage; and
# the Windows release's sound under Wine (through Wine's PulseAudio and ALSA drivers, by the
# game's driver and by Allegro's DXA and AXA, idle and busy). Takes about 45 minutes.
# With `keys`, only the rows of a key pressed to the picture showing it, for the game and a bare
# Allegro program (a few minutes).
# The builds run as many jobs as -jN says, else as BRELLICOURT_JOBS says, else one for each
# processor (tools/jobs.sh).
# Usage: tools/bench.sh [-jN] [sound|keys] (with `sound`, only the sound rows)
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_leading "$@"
shift "$jobs_read"
jobs_decided
tools/deps.sh --bench
cmake --preset bench
cmake --build --preset bench -j"$build_jobs"
if [ "${1:-}" = keys ]; then
    exec tools/with-xvfb.sh /usr/bin/python3 bench/run.py build-bench data keys
fi
# The Windows game with its play_sample calls timed, and a Wine prefix like the suite's.
tools/windows.sh -j"$build_jobs" --test
cmake --build --preset windows -j"$build_jobs" --target brellicourt_probed
export BRELLICOURT_WINE_PREFIX="$PWD/build-bench/wine-prefix"
tools/with-xvfb.sh /usr/bin/python3 tests/support/winerun.py make-prefix "$BRELLICOURT_WINE_PREFIX"
tools/with-xvfb.sh /usr/bin/python3 bench/run.py build-bench data "$@"
