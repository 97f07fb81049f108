#!/bin/sh
# SPDX-License-Identifier: MIT
# Plays the real game for SECONDS (default 600) under an X server of its own with random key
# presses, and reports its exit status, its resident memory after warm-up and the heap
# allocations its main thread made once the loop ran. Not part of the test suite.
# Usage: tools/soak.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --bench
cmake --preset bench
cmake --build --preset bench -j"$(nproc)" --target brellicourt alloc_count
tools/with-xvfb.sh /usr/bin/python3 tools/soak.py build-bench/brellicourt \
    build-bench/bench/liballoc_count.so data "${1:-600}"
