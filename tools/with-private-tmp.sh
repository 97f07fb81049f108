#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a /tmp and a network of its own (Linux mount and network namespaces; needs
# root), for a test that starts a Wayland compositor: its Xwayland takes a display of the few
# it will try (:0-:32 for sway, :0-:49 for mutter) by the locks in /tmp and the abstract
# sockets of the network, which other X servers on the machine would otherwise hold. The
# folder TMPDIR names is made again inside, empty; everything in that /tmp goes with the
# command. Where the command's own files are in /tmp (the tree of a package built in a folder
# there, say: its working directory, its arguments, the BRELLICOURT_* paths), each such folder
# of /tmp is bound back at its place. A machine without the means ends it with 77, which the
# suite reports as skipped.
# Usage: tools/with-private-tmp.sh COMMAND [ARG...]
set -eu
if [ "${BRELLICOURT_PRIVATE_TMP:-}" != yes ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: a private /tmp (unshare -m) needs root" >&2
        exit 77
    fi
    if ! unshare --mount --net true 2>/dev/null; then
        echo "skipped: this machine allows no mount and network namespaces (unshare -m -n)" >&2
        exit 77
    fi
    BRELLICOURT_PRIVATE_TMP=yes exec unshare --mount --net --propagation private "$0" "$@"
fi
kept=""
for path in "$(pwd)" "$@" "${BRELLICOURT_BUILD:-}" "${BRELLICOURT_DATA:-}" \
    "${BRELLICOURT_GAME:-}" "${BRELLICOURT_PROBE:-}" "${BRELLICOURT_SEAM:-}"; do
    case "$path" in
    /tmp/?*)
        name=${path#/tmp/}
        name=${name%%/*}
        printf '%s\n' "$kept" | grep -qxF "$name" || kept="$kept
$name"
        ;;
    esac
done
# The real /tmp stays reachable through this descriptor once the private one covers it;
# mount must not resolve the descriptor's path by name, which would find the private one.
exec 3</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
newline='
'
old_ifs=$IFS
IFS=$newline
for name in $kept; do
    real=/proc/self/fd/3/$name
    if [ -d "$real" ]; then
        mkdir "/tmp/$name"
    elif [ -e "$real" ]; then
        : >"/tmp/$name"
    else
        continue
    fi
    mount --no-canonicalize --bind "$real" "/tmp/$name"
done
IFS=$old_ifs
exec 3<&-
# The X servers' socket folder as a system makes it, which mutter insists on.
mkdir -m 1777 /tmp/.X11-unix
[ -z "${TMPDIR:-}" ] || mkdir -p "$TMPDIR"
exec "$@"
