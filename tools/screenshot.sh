#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png again from the built game, under an X server of its own.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh --test
cmake --preset default
cmake --build --preset default -j"$(nproc)" --target brellicourt
mkdir -p docs
tools/with-xvfb.sh /usr/bin/python3 tools/screenshot.py build/brellicourt data docs/screenshot.png
