#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and starts it in data/, where it finds its files.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset default -DBUILD_TESTING=OFF
cmake --build --preset default -j"$(nproc)"
cd data
exec ../build/brellicourt
