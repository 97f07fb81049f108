#!/bin/sh
# SPDX-License-Identifier: MIT
# Plays the real game for SECONDS (default 600) under an X server of its own with random key
# presses, and reports its exit status, its resident memory after warm-up and the heap
# allocations its main thread made once the loop ran. Not part of the test suite.
# The build runs as many jobs as -jN says, else as BRELLICOURT_JOBS says, else one for each
# processor (tools/jobs.sh).
# Usage: tools/soak.sh [-jN] [SECONDS]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_leading "$@"
shift "$jobs_read"
jobs_decided
tools/deps.sh --bench
cmake --preset bench
cmake --build --preset bench -j"$build_jobs" --target brellicourt alloc_count
tools/with-xvfb.sh /usr/bin/python3 tools/soak.py build-bench/brellicourt \
    build-bench/bench/liballoc_count.so data "${1:-600}"
