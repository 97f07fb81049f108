#!/bin/sh
# SPDX-License-Identifier: MIT
# Fuzzes the game's image and sound acceptance (the check, then Allegro's real loader) with
# libFuzzer under AddressSanitizer and UBSan, each for SECONDS (default 60), then replays the
# corpus it grew through valgrind, which also sees writes inside Allegro's uninstrumented
# loaders. The builds run as many jobs as -jN says, else as BRELLICOURT_JOBS says, else one
# for each processor (tools/jobs.sh). Usage: tools/fuzz.sh [-jN] [SECONDS]
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
jobs_leading "$@"
shift "$jobs_read"
jobs_decided
seconds=${1:-60}
tools/deps.sh --fuzz
cmake --preset fuzz
cmake --build --preset fuzz -j"$build_jobs" --target bitmap_fuzz sample_fuzz hostile_files
cmake --preset default
cmake --build --preset default -j"$build_jobs" --target bitmap_replay sample_replay

for kind in bitmap sample; do
    corpus=build-fuzz/corpus/$kind
    seeds=build-fuzz/seeds/$kind
    mkdir -p "$corpus" "$seeds"
    # Seeds: the game's own files and the small part of the hostile corpus: regular files
    # only (libFuzzer would wait for ever on the FIFOs), and not the huge sparse ones.
    ext=$([ "$kind" = bitmap ] && echo bmp || echo wav)
    find data build-fuzz/tests/unit/hostile -maxdepth 1 -type f -name "*.$ext" -size -1M \
        -exec cp {} "$seeds" \;
    # The sound loader leaks a sample whose file has two data chunks (the game loads each
    # file once), which is not a fault here, so only memory really used is limited.
    options="allocator_may_return_null=1:detect_leaks=0"
    malloc_limit=4096
    if [ "$kind" = bitmap ]; then
        options="detect_leaks=1"
        malloc_limit=1024
    fi
    echo "== fuzzing the $kind path for $seconds s"
    (cd build-fuzz && ASAN_OPTIONS=$options ./tests/fuzz/${kind}_fuzz \
        -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -malloc_limit_mb="$malloc_limit" \
        -print_final_stats=1 "corpus/$kind" "seeds/$kind" 2>&1 |
        grep -E "^stat::number_of_executed_units|ERROR|SUMMARY|Test unit written|DONE")
    echo "== replaying the $kind corpus under valgrind"
    valgrind -q --error-exitcode=99 --suppressions=tests/fuzz/allegro.supp \
        "./build/tests/fuzz/${kind}_replay" "$corpus" "$seeds"
done
