# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# How many jobs a tool's build runs at once, read by every tool that builds (tools/play.sh,
# tools/test.sh, tools/package.sh, tools/windows.sh and the others; sourced, not run): the
# command's -jN, -j N, --parallel N or --parallel=N, else BRELLICOURT_JOBS, else one for
# each processor (nproc). On a machine shared with others, the count is said once, in the
# environment, for every tool; tools/test.sh hands it on to the tools the suite runs
# (tools/windows.sh), tools/test-on.sh to the fresh system's.

build_jobs=""

# Called with a tool's next arguments: whether the first is a job count (with the second, for
# -j N); sets build_jobs to it and jobs_taken to the number of arguments it took, 0 if none.
jobs_option() {
    jobs_taken=0
    case "$1" in
    -j | --parallel)
        [ $# -ge 2 ] || jobs_refused "$1" ""
        jobs_checked "$1" "$2"
        jobs_taken=2
        ;;
    -j*)
        jobs_checked -j "${1#-j}"
        jobs_taken=1
        ;;
    --parallel=*)
        jobs_checked --parallel "${1#--parallel=}"
        jobs_taken=1
        ;;
    esac
}

# For a tool whose arguments go on to another that reads the same options (tools/test.sh's to
# ctest): the count they give, the last one if several, as ctest takes it.
jobs_among() {
    while [ $# -gt 0 ]; do
        jobs_option "$@"
        [ "$jobs_taken" -gt 0 ] || jobs_taken=1
        shift "$jobs_taken"
    done
}

# For a tool whose own arguments come after: reads the job count options that come first; the
# tool then shifts the jobs_read arguments they were.
jobs_leading() {
    jobs_read=0
    while [ $# -gt 0 ]; do
        jobs_option "$@"
        [ "$jobs_taken" -gt 0 ] || break
        jobs_read=$((jobs_read + jobs_taken))
        shift "$jobs_taken"
    done
}

# For a tool that takes no other argument (USAGE says how it is called).
jobs_only() {
    jobs_usage=$1
    shift
    jobs_leading "$@"
    [ "$jobs_read" -eq $# ] || { echo "usage: $jobs_usage" >&2; exit 2; }
}

# Once the arguments are read: the variable's count where they gave none.
jobs_from_variable() {
    [ -n "$build_jobs" ] || [ -z "${BRELLICOURT_JOBS:-}" ] ||
        jobs_checked BRELLICOURT_JOBS "$BRELLICOURT_JOBS"
}

# Once the arguments are read: the variable's count where they gave none, else nproc's.
jobs_decided() {
    jobs_from_variable
    [ -n "$build_jobs" ] || build_jobs=$(nproc)
}

jobs_checked() {
    case "$2" in
    "" | *[!0-9]* | 0*) jobs_refused "$1" "$2" ;;
    esac
    build_jobs=$2
}

jobs_refused() {
    jobs_given=""
    [ -z "$2" ] || jobs_given=", not \"$2\""
    echo "${0##*/}: $1 needs a number of jobs, 1 or more$jobs_given" >&2
    exit 2
}
