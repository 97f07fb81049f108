#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the game and its tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole suite, then builds them with ThreadSanitizer and runs the process and end-to-end
# tests, which drive the real timer callback, the close button and the main loop's catch-up.
# Each under an X server of its own. The builds run as many jobs as -jN says, else as
# BRELLICOURT_JOBS says, else one for each processor (tools/jobs.sh).
# Usage: tools/sanitize.sh [-jN]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_only "tools/sanitize.sh [-jN]" "$@"
jobs_decided
tools/deps.sh --test

cmake --preset sanitize
cmake --build --preset sanitize -j"$build_jobs"
# A failed allocation is a null result, as with glibc (the sound loader asks for a negative
# size on a hostile file). Leaks are looked for in the unit tests, where all the code that
# runs is the game's; a whole game run ends through Allegro's and X11's own teardown.
echo "== AddressSanitizer and UBSan: unit tests"
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset sanitize -L unit
echo "== AddressSanitizer and UBSan: the game as a process"
# The sound cases preload their probe into the game, ahead of the sanitizer's runtime.
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset sanitize -L "process|e2e"

cmake --preset tsan
cmake --build --preset tsan -j"$build_jobs"
echo "== ThreadSanitizer: the game as a process"
TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
    ctest --preset tsan -L "process|e2e"
