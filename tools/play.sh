#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and starts it in data/, where it finds its files.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)"
cd data
exec ../build/brellicourt
