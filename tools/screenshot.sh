#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png again from the built game, under an X server of its own. The
# build runs as many jobs as -jN says, else as BRELLICOURT_JOBS says, else one for each
# processor (tools/jobs.sh). Usage: tools/screenshot.sh [-jN]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_only "tools/screenshot.sh [-jN]" "$@"
jobs_decided
tools/deps.sh --test
cmake --preset default
cmake --build --preset default -j"$build_jobs" --target brellicourt
mkdir -p docs
tools/with-xvfb.sh /usr/bin/python3 tools/screenshot.py build/brellicourt data docs/screenshot.png
