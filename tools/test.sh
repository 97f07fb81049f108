#!/bin/sh
# Installs what is missing, builds the game and its tests, and runs the whole suite through
# CTest under an X server of its own (Xvfb on a free display), which it stops afterwards.
# Arguments go to ctest, e.g. `tools/test.sh -L unit` or `tools/test.sh -L e2e`.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --test
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
tools/with-xvfb.sh ctest --test-dir build --output-on-failure "$@"
