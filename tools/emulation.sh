#!/bin/sh
# SPDX-License-Identifier: MIT
# Lets this machine run another architecture's programs for tools/test-on.sh --arch: qemu's
# user-mode emulator registered with the kernel's binfmt_misc (with the F flag, so that a
# chroot needs no copy of the emulator), for as long as some run needs it. `on` registers it
# unless it is registered already and counts the run (by its process id); `off` uncounts it,
# and when the last run that counted ends, takes back what `on` did: the registration it
# enabled, the binfmt_misc mount it made and this tool's small folder of counts in /run,
# nothing that was there before. Runs that ended without `off` (killed) are not counted any
# more. Each thing is written down before it is done, so that a run interrupted anywhere, in
# this tool too, leaves nothing that the next `on` and `off`, or a bare `off`, do not take
# back. Root only; the packages qemu-user-static and binfmt-support stay installed
# (tools/deps.sh --test-on installs them).
# Usage: tools/emulation.sh on ARCH PID   (ARCH a Debian architecture: arm64, armhf)
#        tools/emulation.sh off [ARCH PID]
set -eu
usage() {
    echo "usage: tools/emulation.sh on ARCH PID | off [ARCH PID]" >&2
    exit 2
}
action=${1:-}
case "$action $#" in
"on 3" | "off 3" | "off 1") ;;
*) usage ;;
esac
pid=${3:-}
emulator=""
case "${2:-}" in
"") ;;
arm64) emulator=qemu-aarch64 ;;
armhf | armel) emulator=qemu-arm ;;
*)
    echo "tools/emulation.sh: no emulator known for $2" >&2
    exit 2
    ;;
esac
# The kernel's registrations, and this tool's records; the suite's case of interrupted tools
# (tests/tools/test_interrupted.py) names stand-ins of its own.
binfmt=${BRELLICOURT_BINFMT_MISC:-/proc/sys/fs/binfmt_misc}
state=${BRELLICOURT_EMULATION_STATE:-/run/brellicourt-emulation}

registered() {
    [ -e "$binfmt/$emulator" ] && head -n 1 "$binfmt/$emulator" | grep -qx enabled
}

# When a process started (/proc/PID/stat's 22nd field): a run is the process with its id that
# started then, not a later one given the same id.
started() {
    { read -r line < "/proc/$1/stat"; } 2>/dev/null || return 0
    # shellcheck disable=SC2086 # the fields after the command's name, by words
    set -- ${line##*) }
    echo "${20}"
}

# The lock is the folder of counts itself. The last `off` removes it: a run that was waiting
# meanwhile holds a folder that is gone, and takes the lock again on a new one.
while :; do
    mkdir -p "$state"
    exec 9< "$state"
    flock 9
    [ "$(stat -L -c %d:%i "$state" 2> /dev/null)" != "$(stat -L -c %d:%i /proc/$$/fd/9)" ] ||
        break
    exec 9<&-
done
mkdir -p "$state/runs"
for run in "$state/runs/"*; do
    [ -e "$run" ] || continue
    # An empty record (this tool's earlier versions wrote none) is the process with that id.
    now=$(started "${run##*/}")
    recorded=$(cat "$run")
    if [ -z "$now" ] || { [ -n "$recorded" ] && [ "$now" != "$recorded" ]; }; then
        rm -f "$run"
    fi
done
case "$action" in
on)
    started "$pid" > "$state/runs/$pid"
    if [ ! -e "$binfmt/register" ]; then
        touch "$state/mounted"
        mount -t binfmt_misc binfmt_misc "$binfmt"
    fi
    if ! registered; then
        touch "$state/enabled-$emulator"
        update-binfmts --enable "$emulator"
        registered || { echo "tools/emulation.sh: $emulator could not be registered" >&2; exit 1; }
    fi
    ;;
off)
    [ -z "$pid" ] || rm -f "$state/runs/$pid"
    [ -z "$(ls "$state/runs")" ] || exit 0
    for mark in "$state/enabled-"*; do
        [ -e "$mark" ] || continue
        name=${mark##*/enabled-}
        if [ -e "$binfmt/$name" ]; then
            update-binfmts --disable "$name" || true
        fi
        rm -f "$mark"
    done
    # The mount goes only if nothing else registered meanwhile is left in it.
    if [ -e "$state/mounted" ] && [ -e "$binfmt/register" ]; then
        others=""
        for entry in "$binfmt"/*; do
            case "${entry##*/}" in register | status) ;; *) others=yes ;; esac
        done
        [ -n "$others" ] || umount "$binfmt"
    fi
    # And the folder of counts (a run waiting for its lock meanwhile makes it again).
    rm -rf "$state"
    ;;
esac
