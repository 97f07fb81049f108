#!/bin/sh
# Installs what is missing, builds the game and makes its Debian package in build/.
# Install it with: sudo apt install ./build/brellicourt_*.deb
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --package
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)" --target brellicourt
(cd build && cpack -G DEB)
