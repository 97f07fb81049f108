#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the suite's own processes left behind, told apart from what others make meanwhile.

tools/test.sh gives every test a temporary folder of the suite's own (TMPDIR), which must be
empty at the end. A few of the suite's tools make names in /tmp whatever TMPDIR says; those
count there only where they are the suite's:

- X servers' locks and sockets (/tmp/.X<n>-lock, /tmp/.X11-unix/X<n>), for the displays the
  suite's own servers took (tools/with-xvfb.sh and tests/support/player.py write each number
  they get, and the case they got it for, to the file BRELLICOURT_X_DISPLAYS names) and that
  no server has now (its lock
  held by a running process, its socket answered): another program's server may have taken
  the same number since;
- Wine's server folders (/tmp/wine-*; Wine runs without the suite's TMPDIR,
  tests/support/winerun.py says why) of the suite's own prefixes, whose names
  tests/support/winerun.py writes, with their cases', to the file BRELLICOURT_WINE_FOLDERS
  names.

A case CTest killed at its timeout had no chance to clean up: what it left is its own
(leftovers()'s `excused`), which tools/summary.py names beside it rather than as the suite's.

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


def owners(path):
    """{name: the cases that wrote it} of a list of names, one a line, each followed by the
    case that made it (BRELLICOURT_CASE), where one did."""
    found = {}
    try:
        with open(path) as f:
            for line in f:
                words = line.split()
                if words:
                    found.setdefault(words[0], set()).update(words[1:2])
    except FileNotFoundError:
        pass
    return found


def listed(path):
    return set(owners(path))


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
    now: a lock no running process holds, a socket nobody answers on; {name: its cases}."""
    names = {}
    for display, cases in owners(displays).items():
        number = display.lstrip(":")
        lock, sock = ".X%s-lock" % number, ".X11-unix/X" + number
        if not held(os.path.join(TMP, lock)):
            names[lock] = cases
        if not answered(os.path.join(TMP, sock)):
            names[sock] = cases
    return names


def leftovers(scratch, displays, wine_folders, excused=()):
    """Everything in the suite's scratch folder, then the suite's own names still in /tmp;
    and apart from them, {case: its files} of the `excused` cases (those CTest killed, which
    had no chance to clean up): their folders in the scratch one (tools/with-xvfb.sh makes
    them, each with a file .case naming its case), the displays and Wine folders they took."""
    left, theirs = [], {case: [] for case in excused}
    folders = {}  # the cases' own folders in the scratch one: {name: case}
    for name in os.listdir(scratch) if os.path.isdir(scratch) else ():
        try:
            with open(os.path.join(scratch, name, ".case")) as f:
                folders[name] = f.read().strip()
        except OSError:
            pass
    for folder, dirs, files in os.walk(scratch):
        for name in sorted(dirs + files):
            full = os.path.join(folder, name)
            case = folders.get(os.path.relpath(full, scratch).split(os.sep)[0])
            (theirs[case] if case in theirs else left).append(full)
    ours = dict(x_names(displays))
    for name, cases in owners(wine_folders).items():
        ours.setdefault(name, set()).update(cases)
    for name in sorted(ours):
        full = os.path.join(TMP, name)
        if not os.path.lexists(full):
            continue
        killed = sorted(ours[name] & set(theirs))
        (theirs[killed[0]] if killed else left).append(full)
    return left, theirs


def main(args):
    if len(args) != 3:
        print(__doc__.split("Usage: ")[1], file=sys.stderr)
        return 2
    left, _ = leftovers(*args)
    for name in left:
        print(name)
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
