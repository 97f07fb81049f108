#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the game and starts it in data/, where it finds its files.
# The build runs as many jobs as -jN says, else as BRELLICOURT_JOBS says, else one for each
# processor (tools/jobs.sh). Usage: tools/play.sh [-jN]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_only "tools/play.sh [-jN]" "$@"
jobs_decided
tools/deps.sh
cmake --preset default -DBUILD_TESTING=OFF
cmake --build --preset default -j"$build_jobs"
cd data
exec ../build/brellicourt
