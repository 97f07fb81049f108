#!/bin/sh
# SPDX-License-Identifier: MIT
# Lets this machine run another architecture's programs for tools/test-on.sh --arch: qemu's
# user-mode emulator registered with the kernel's binfmt_misc (with the F flag, so that a
# chroot needs no copy of the emulator), for as long as some run needs it. `on` registers it
# unless it is registered already and counts the run (by its process id); `off` uncounts it,
# and when the last run that counted ends, takes back what `on` did: the registration it
# enabled and the binfmt_misc mount it made, nothing that was there before. Runs that ended
# without `off` (killed) are not counted any more. Root only; the packages qemu-user-static
# and binfmt-support stay installed (tools/deps.sh --test-on installs them), and so does this
# tool's small folder of counts in /run, which the machine's next start clears.
# Usage: tools/emulation.sh on|off ARCH PID   (ARCH a Debian architecture: arm64, armhf)
set -eu
[ $# -eq 3 ] || { echo "usage: tools/emulation.sh on|off ARCH PID" >&2; exit 2; }
action=$1
pid=$3
case "$2" in
arm64) emulator=qemu-aarch64 ;;
armhf | armel) emulator=qemu-arm ;;
*)
    echo "tools/emulation.sh: no emulator known for $2" >&2
    exit 2
    ;;
esac
binfmt=/proc/sys/fs/binfmt_misc
state=/run/brellicourt-emulation
mkdir -p "$state/runs"

registered() {
    [ -e "$binfmt/$emulator" ] && head -n 1 "$binfmt/$emulator" | grep -qx enabled
}

exec 9> "$state/lock"
flock 9
for run in "$state/runs/"*; do
    [ -e "$run" ] || continue
    kill -0 "${run##*/}" 2> /dev/null || rm -f "$run"
done
case "$action" in
on)
    if [ ! -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt"
        touch "$state/mounted"
    fi
    if ! registered; then
        update-binfmts --enable "$emulator"
        registered || { echo "tools/emulation.sh: $emulator could not be registered" >&2; exit 1; }
        touch "$state/enabled-$emulator"
    fi
    touch "$state/runs/$pid"
    ;;
off)
    rm -f "$state/runs/$pid"
    [ -z "$(ls "$state/runs")" ] || exit 0
    for mark in "$state/enabled-"*; do
        [ -e "$mark" ] || continue
        update-binfmts --disable "${mark##*/enabled-}" || true
        rm -f "$mark"
    done
    # The mount goes only if nothing else registered meanwhile is left in it.
    others=""
    for entry in "$binfmt"/*; do
        case "${entry##*/}" in register | status | "*") ;; *) others=yes ;; esac
    done
    [ ! -e "$state/mounted" ] || [ -n "$others" ] || umount "$binfmt"
    rm -f "$state/mounted"
    ;;
*)
    echo "usage: tools/emulation.sh on|off ARCH PID" >&2
    exit 2
    ;;
esac
