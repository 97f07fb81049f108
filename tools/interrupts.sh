# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# How tools/test.sh and tools/test-on.sh end when interrupted (sourced, not run): INT, TERM or
# HUP, sent to the tool alone or, as a terminal's Ctrl-C or a job's time limit sends it, to its
# whole process group. dash runs an EXIT trap on `exit` but not on a signal, and runs a trap
# only once the command in the foreground has ended: so the tool's long steps run through
# `step`, in the background, waited for; on a signal the tool's `cleanup` (its own, which also
# runs on EXIT) runs once, ending what the tool started (ended_processes), and the tool ends
# by that same signal, as whoever started it expects of an interrupted program.

interrupts_trapped() {
    trap cleanup_once EXIT
    trap 'interrupted INT' INT
    trap 'interrupted TERM' TERM
    trap 'interrupted HUP' HUP
}

# A signal while cleaning up (Ctrl-C pressed again, or as the tool ends) must not leave it half
# done.
cleaned=""
cleanup_once() {
    trap '' INT TERM HUP
    [ -z "$cleaned" ] || return 0
    cleaned=yes
    cleanup
}

interrupted() {
    cleanup_once
    trap - EXIT "$1"
    kill -s "$1" $$
}

# Runs a command (which may start with NAME=VALUE words, as env's) as if in the foreground,
# with Ctrl-C's signals as they would be there (a shell has a command in the background ignore
# them), and returns its status. Its input is none.
step() {
    env --default-signal=INT,QUIT "$@" &
    step_status=0
    wait $! || step_status=$?
    return "$step_status"
}

# Ends every process this shell started, and their own, wherever they were: first all are
# stopped, so that none starts another or is adopted elsewhere meanwhile, then sent SIGNAL
# (KILL, or TERM to let each clean up after itself: an X server removes its lock), then
# killed if still there after 10 s. With MARK (NAME=VALUE), also every process with MARK in its
# environment: the suite's own processes that left the tree (started in a session of their
# own, and orphaned by a signal to the whole group) carry the suite's folder there.
ended_processes() {
    ended=""
    ended_more=yes
    while [ -n "$ended_more" ]; do
        ended_more=""
        for ended_pid in $(processes_under $$) $(processes_marked "${2:-}"); do
            case " $ended " in *" $ended_pid "*) continue ;; esac
            [ "$ended_pid" != $$ ] || continue
            if kill -s STOP "$ended_pid" 2>/dev/null; then
                ended="$ended $ended_pid"
                ended_more=yes
            fi
        done
    done
    [ -n "$ended" ] || return 0
    # shellcheck disable=SC2086 # one word a process
    kill -s "$1" $ended 2>/dev/null || true
    # shellcheck disable=SC2086
    kill -s CONT $ended 2>/dev/null || true
    ended_tries=0
    while [ -n "$(processes_living "$ended")" ] && [ "$ended_tries" -lt 100 ]; do
        ended_tries=$((ended_tries + 1))
        sleep 0.1
    done
    ended_left=$(processes_living "$ended")
    # shellcheck disable=SC2086
    [ -z "$ended_left" ] || kill -s KILL $ended_left 2>/dev/null || true
    # This shell's own children among them, reaped (for any other, wait returns at once).
    for ended_pid in $ended; do
        wait "$ended_pid" 2>/dev/null || true
    done
}

# The following run in a command substitution's shell of their own: their names stay theirs.

# A process's state and parent, from its /proc/PID/stat: "PID STATE PPID".
process_stat() {
    { read -r line < "/proc/$1/stat"; } 2>/dev/null || return 1
    # The command's name, in parentheses, may hold spaces: the fields follow its last ")".
    # shellcheck disable=SC2086 # the fields, by words
    set -- "$1" ${line##*) }
    echo "$1 $2 $3"
}

# PID's descendants, from one look at every process's parent.
processes_under() {
    table=$(for entry in /proc/[0-9]*; do process_stat "${entry#/proc/}" || true; done)
    under=" $1 "
    grown=yes
    while [ -n "$grown" ]; do
        grown=""
        while read -r pid state parent; do
            case "$under" in *" $pid "*) continue ;; esac
            case "$under" in *" $parent "*) ;; *) continue ;; esac
            [ "$state" = Z ] || echo "$pid"
            under="$under$pid "
            grown=yes
        done << EOF
$table
EOF
    done
}

processes_marked() {
    [ -n "$1" ] || return 0
    grep -slzxF -- "$1" /proc/[0-9]*/environ | sed -n 's,^/proc/\([0-9]*\)/environ$,\1,p'
}

# Those of PIDS still running (a zombie has ended).
processes_living() {
    for pid in $1; do
        stat=$(process_stat "$pid") || continue
        case "$stat" in *" Z "*) ;; *) echo "$pid" ;; esac
    done
}
