#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a /tmp and a network of its own (Linux mount and network namespaces; needs
# root), for a test that starts a Wayland compositor: its Xwayland takes a display of the few
# it will try (:0-:32 for sway, :0-:49 for mutter) by the locks in /tmp and the abstract
# sockets of the network, which other X servers on the machine would otherwise hold. The
# folder TMPDIR names is made again inside, empty; everything in that /tmp goes with the
# command. A machine without the means ends it with 77, which the suite reports as skipped.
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
mount -t tmpfs -o mode=1777 tmpfs /tmp
# The X servers' socket folder as a system makes it, which mutter insists on.
mkdir -m 1777 /tmp/.X11-unix
[ -z "${TMPDIR:-}" ] || mkdir -p "$TMPDIR"
exec "$@"
