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
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
