#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the benchmarks (optimised) and runs them all under an X server of its own, then
# prints one table: frame cost against its floors, the rules' cost, tick pacing idle and with
# the other core busy, start-up time, and sound latency through PulseAudio and PipeWire, idle
# and busy (a minute each). Takes about six minutes. Usage: tools/bench.sh [sound] (with
# `sound`, only the sound rows)
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --bench
cmake --preset bench
cmake --build --preset bench -j"$(nproc)"
tools/with-xvfb.sh /usr/bin/python3 bench/run.py build-bench data "$@"
