#!/bin/sh
# SPDX-License-Identifier: MIT
# Tries the game as a new player on a fresh Debian RELEASE would: a minimal system made with
# debootstrap from the Debian archive this machine's apt already uses, a clean clone of the
# committed tree copied into it, and there the README's two commands exactly as written, as
# root: tools/play.sh (the game is quit with Esc once its window shows) and tools/test.sh, each
# under an Xvfb of the system's own. Nothing of this machine is used but the archive: the
# system runs in a mount and process namespace of its own, so that whatever it started ends
# with it, and it is removed afterwards. The packages debootstrap fetches are kept in
# build/test-on/ for a week.
# Interrupted (INT, TERM, HUP, to it or to its process group), it kills whatever runs, in the
# system or making it, takes back the emulator's registration and removes the system. Killed
# outright (KILL), it takes what runs along (each step's namespace dies with it); the system's
# files stay in its folder in /tmp, the registration until the next run or a bare
# `tools/emulation.sh off`.
# The builds inside run as many jobs as the arguments for tools/test.sh say (-j2), else as
# BRELLICOURT_JOBS says, else one for each processor.
# With --arch, the system is of another architecture (arm64, armhf), whose programs run under
# qemu's user-mode emulator (tools/emulation.sh registers it for the run); the suite knows it
# runs emulated (tests/support/emulation.py) and names the cases it leaves out.
# With --cross ARCH instead, the system is of this machine's architecture and runs
# `tools/test.sh --arch ARCH` alone: the game and its unit and process cases cross-built for
# ARCH with that release's libraries for it, and run under the emulator. That takes minutes
# where a whole emulated system takes an hour, and is what CI runs for ARM.
# With --with DIR, DIR is the system's /root/with, read and written there: what a --run
# COMMAND takes in and leaves (tools/release.sh builds a package so).
# Usage: tools/test-on.sh RELEASE [--arch ARCH | --cross ARCH] [ARGS for tools/test.sh]
#        tools/test-on.sh RELEASE [--arch ARCH] [--with DIR] --run COMMAND   (COMMAND
#                                               instead, e.g. tools/check-package.sh)
#   RELEASE: 12 or bookworm, 13 or trixie, unstable or sid
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=tools/jobs.sh
. tools/jobs.sh
# shellcheck source=tools/interrupts.sh
. tools/interrupts.sh
top=$(pwd)
native=$(dpkg --print-architecture)
release_arg=${1:-}
[ $# -eq 0 ] || shift
arch=$native
cross=""
if [ "${1:-}" = --arch ] || [ "${1:-}" = --cross ]; then
    [ -n "${2:-}" ] || { echo "$1 needs an architecture" >&2; exit 2; }
    if [ "$1" = --arch ]; then arch=$2; else cross=$2; fi
    shift 2
fi
with=""
if [ "${1:-}" = --with ]; then
    [ -d "${2:-}" ] || { echo "--with needs a directory" >&2; exit 2; }
    with=$(cd "$2" && pwd)
    shift 2
fi
command=""
if [ "${1:-}" = --run ]; then
    [ -n "${2:-}" ] || { echo "--run needs a command" >&2; exit 2; }
    command=$2
    set --
fi
set -- "$release_arg" "$@"
case "${1:-}" in
12 | bookworm) release=bookworm ;;
13 | trixie) release=trixie ;;
unstable | sid) release=sid ;;
*)
    echo "usage: tools/test-on.sh {12|bookworm|13|trixie|unstable|sid} [--arch ARCH | --cross ARCH] [ARGS for tools/test.sh | --run COMMAND]" >&2
    exit 2
    ;;
esac
shift
jobs_among "$@"
jobs_decided
# sudo keeps none of the caller's environment but what it is given: $keep a word, or none.
# shellcheck disable=SC2086
if [ "$(id -u)" -ne 0 ]; then
    keep=${BRELLICOURT_JOBS:+BRELLICOURT_JOBS=$BRELLICOURT_JOBS}
    [ -z "$cross" ] || exec sudo $keep "$0" "$release" --cross "$cross" "$@"
    [ -z "$command" ] || exec sudo $keep "$0" "$release" --arch "$arch" ${with:+--with "$with"} \
        --run "$command"
    exec sudo $keep "$0" "$release" --arch "$arch" "$@"
fi
# Set before anything is made, so that anything made is undone.
making=""
scratch=""
crossing=""
emulated=""
# shellcheck disable=SC2317 # run by the traps
cleanup() {
    # Whatever runs: a debootstrap, or the system, whose namespace's first process takes every
    # other along as it is killed.
    ended_processes KILL
    [ -z "$emulated" ] || tools/emulation.sh off "$arch" $$
    [ -z "$crossing" ] || tools/emulation.sh off "$cross" $$
    [ -z "$making" ] || rm -rf "$making"
    [ -n "$scratch" ] || return 0
    # The system's mounts lived in its namespace and ended with it; any other under the
    # scratch folder goes before the folder does, deepest first.
    awk -v top="$scratch" '$5 == top || index($5, top "/") == 1 { print $5 }' \
        /proc/self/mountinfo | sort -r | while read -r point; do
        umount -l "$point" || true
    done
    rm -rf --one-file-system "$scratch"
}
interrupts_trapped
# A step in a mount and process namespace of its own: what it mounts and starts ends with it,
# and it ends when this script does, however this one ends (the parent's death signal).
isolated() {
    step setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child "$@"
}
tools/deps.sh --test-on
if [ "$arch" != "$native" ]; then
    emulated=qemu-user
    tools/deps.sh --emulation
fi
[ -z "$cross" ] || tools/deps.sh --emulation

archive=$(tools/debian-archive.sh)
[ -n "$archive" ] || { echo "no Debian archive found in this machine's apt sources" >&2; exit 1; }
proxy=$(apt-config dump Acquire::http::Proxy | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p')
echo "== Debian $release ($arch) from $archive"

cache="$top/build/test-on"
tarball="$cache/$release.tgz"
[ -z "$emulated" ] || tarball="$cache/$release-$arch.tgz"
mkdir -p "$cache"
# The harness's own packages: the X server the game shows on, and xdotool to press Esc.
harness=xvfb,xauth,xdotool
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +6)" ]; then
    rm -f "$tarball"
    # Made where the path has no space, which debootstrap's downloads do not survive (the
    # tarball then lacks packages): a clone's path may have one.
    making=$(mktemp -d /tmp/brellicourt-debootstrap.XXXXXX)
    isolated env http_proxy="$proxy" debootstrap --arch="$arch" --variant=minbase \
        --include="$harness" --make-tarball="$making/system.tgz" "$release" "$making/work" \
        "$archive"
    mv "$making/system.tgz" "$tarball"
    rm -rf "$making"
    making=""
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brellicourt-$release.XXXXXX")
root="$scratch/root"
started=$(date +%s)
# Another architecture's system is unpacked here and configured by its own programs, under
# the emulator, in a namespace of its own, as the system's run below is.
foreign=""
[ -z "$emulated" ] || foreign=--foreign
isolated env http_proxy="$proxy" debootstrap --arch="$arch" $foreign --variant=minbase \
    --include="$harness" --unpack-tarball="$tarball" "$release" "$root" "$archive" \
    > "$scratch/debootstrap.log" 2>&1 || {
    cat "$scratch/debootstrap.log" >&2
    exit 1
}
if [ -n "$emulated" ]; then
    tools/emulation.sh on "$arch" $$
    isolated chroot "$root" /debootstrap/debootstrap --second-stage \
        >> "$scratch/debootstrap.log" 2>&1 || {
        cat "$scratch/debootstrap.log" >&2
        exit 1
    }
fi
echo "== made in $(($(date +%s) - started)) s"
echo "deb $archive $release main" > "$root/etc/apt/sources.list"
rm -f "$root/etc/apt/sources.list.d/"*
if [ "$release" = sid ]; then
    # The archive's copy of unstable is not always refreshed before its Release file's date
    # runs out; for unstable alone that is taken as it is.
    echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/99brellicourt-test-on"
fi
[ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";" >> "$root/etc/apt/apt.conf.d/99brellicourt-test-on"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
git clone -q "$top" "$root/root/brellicourt"
# The cross-built cases run ARCH's programs, the game among them, as a player's system would:
# the emulator is registered from outside the system, for this run.
if [ -n "$cross" ]; then
    crossing=yes
    tools/emulation.sh on "$cross" $$
fi

# Run inside: the README's commands. play.sh blocks while the game runs, so Esc is held once
# its window is there (for up to 30 minutes of installing and building, 4 hours emulated).
cat > "$root/root/try.sh" << 'EOF'
#!/bin/sh
set -eu
cd /root/brellicourt
if [ -n "${TEST_ON_COMMAND:-}" ]; then
    echo "== $TEST_ON_COMMAND"
    exec sh -c "$TEST_ON_COMMAND"
fi
if [ -n "${TEST_ON_CROSS:-}" ]; then
    echo "== tools/test.sh --arch $TEST_ON_CROSS $*"
    exec tools/test.sh --arch "$TEST_ON_CROSS" "$@"
fi
limit=1800
[ -z "${BRELLICOURT_EMULATED:-}" ] || limit=14400
echo "== tools/play.sh"
started=$(date +%s)
limit=$limit tools/with-xvfb.sh sh -c '
    tools/play.sh & game=$!
    tries=0
    until xdotool search --name "^Brellicourt\$" > /dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt "$limit" ] || ! kill -0 "$game" 2> /dev/null; then
            echo "tools/play.sh showed no game window" >&2
            kill "$game" 2> /dev/null || true
            exit 1
        fi
        sleep 1
    done
    xdotool keydown Escape
    status=0
    wait "$game" || status=$?
    xdotool keyup Escape
    echo "the game ended with status $status"
    exit "$status"'
echo "== tools/play.sh took $(($(date +%s) - started)) s"
echo "== tools/test.sh $*"
started=$(date +%s)
status=0
tools/test.sh "$@" || status=$?
echo "== tools/test.sh took $(($(date +%s) - started)) s"
exit "$status"
EOF
chmod 755 "$root/root/try.sh"

# The system's own /proc, /sys, /tmp, /run and shared memory; the machine's devices.
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
isolated sh -c '
    set -e
    root=$1
    command=$2
    emulated=$3
    cross=$4
    jobs=$5
    with=$6
    shift 6
    mount --make-rprivate /
    # The system'"'"'s root a mount point of its own, as a container'"'"'s is: the tests make
    # namespaces of their own (tools/with-private-tmp.sh), which need one.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t tmpfs tmpfs "$root/run"
    if [ -n "$with" ]; then
        mkdir -p "$root/root/with"
        mount --bind "$with" "$root/root/with"
    fi
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb TEST_ON_COMMAND="$command" \
        BRELLICOURT_EMULATED="$emulated" TEST_ON_CROSS="$cross" BRELLICOURT_JOBS="$jobs" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /root/try.sh "$@"
' sh "$root" "$command" "$emulated" "$cross" "$build_jobs" "$with" "$@" || status=$?
echo "== Debian $release ($arch${cross:+, cross-built for $cross}): $([ "$status" -eq 0 ] && echo passed || echo "failed ($status)")"
exit "$status"
