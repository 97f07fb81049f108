#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the suite's own processes left behind, told apart from what others make meanwhile.

tools/test.sh gives every test a temporary folder of the suite's own (TMPDIR), which must be
empty at the end. A few of the suite's tools make names in /tmp whatever TMPDIR says; those
count there only where they are the suite's:

- X servers' locks and sockets (/tmp/.X<n>-lock, /tmp/.X11-unix/X<n>), for the displays the
  suite's own servers took (tools/with-xvfb.sh and tests/support/player.py write each number
  they get to the file BRELLICOURT_X_DISPLAYS names) and that no server has now (its lock
  held by a running process, its socket answered): another program's server may have taken
  the same number since;
- Wine's server folders (/tmp/wine-*; Wine runs without the suite's TMPDIR,
  tests/support/winerun.py says why) of the suite's own prefixes, whose names
  tests/support/winerun.py writes to the file BRELLICOURT_WINE_FOLDERS names.

(PulseAudio's clients make their pulse-* folders in TMPDIR where no runtime folder is set,
which the sandbox of every game passes on: one of the suite's is in its scratch folder.)

Usage: leftovers.py SCRATCH DISPLAYS WINE_FOLDERS
  prints what is left and ends 1 if anything is
"""

import os
import socket
import sys

# Another folder in place of /tmp for the tool's own test (tests/tools/test_leftovers.py).
TMP = os.environ.get("BRELLICOURT_LEFTOVERS_TMP", "/tmp")


def held(lock):
    """Whether a running process holds an X display's lock: the lock file names its server."""
    try:
        with open(lock) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return False
    return os.path.exists("/proc/%d" % pid)


def listed(path):
    try:
        with open(path) as f:
            return {line.strip() for line in f if line.strip()}
    except FileNotFoundError:
        return set()


def answered(path):
    """Whether a server listens on a socket: a dead one's refuses the connection."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(5)
        try:
            s.connect(path)
        except OSError:
            return False
    return True


def x_names(displays):
    """The names in /tmp of the X displays the suite's own servers took that no server has
    now: a lock no running process holds, a socket nobody answers on."""
    names = set()
    for number in {d.lstrip(":") for d in listed(displays)}:
        lock, sock = ".X%s-lock" % number, ".X11-unix/X" + number
        if not held(os.path.join(TMP, lock)):
            names.add(lock)
        if not answered(os.path.join(TMP, sock)):
            names.add(sock)
    return names


def leftovers(scratch, displays, wine_folders):
    """Everything in the suite's scratch folder, then the suite's own names still in /tmp."""
    left = []
    for folder, dirs, files in os.walk(scratch):
        for name in sorted(dirs + files):
            left.append(os.path.join(folder, name))
    ours = x_names(displays) | listed(wine_folders)
    left += [os.path.join(TMP, n) for n in sorted(ours) if os.path.lexists(os.path.join(TMP, n))]
    return left


def main(args):
    if len(args) != 3:
        print(__doc__.split("Usage: ")[1], file=sys.stderr)
        return 2
    left = leftovers(*args)
    for name in left:
        print(name)
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
