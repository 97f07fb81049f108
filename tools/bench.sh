#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the benchmarks (optimised) and runs them all under an X server of its own, then
# prints one table: frame cost against its floors, the rules' cost, tick pacing idle and with
# the other core busy, start-up time, and the sounds through PipeWire and PulseAudio by the
# game's own driver and by Allegro's ALSA driver, idle and busy (a minute each): how late, and
# how many cut or holed. Takes about eleven minutes. Usage: tools/bench.sh [sound] (with
# `sound`, only the sound rows)
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --bench
cmake --preset bench
cmake --build --preset bench -j"$(nproc)"
tools/with-xvfb.sh /usr/bin/python3 bench/run.py build-bench data "$@"
