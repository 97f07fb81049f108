#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the suite's own processes left behind, told apart from what others make meanwhile.

tools/test.sh gives every test a temporary folder of the suite's own (TMPDIR), which must be
empty at the end. A few of the suite's tools make names in /tmp whatever TMPDIR says; those
are watched there, and only where they are the suite's:

- X servers' locks and sockets (/tmp/.X<n>-lock, /tmp/.X11-unix/X<n>), for the displays the
  suite's own servers took: tools/with-xvfb.sh and tests/support/player.py write each number
  they get to the file BRELLICOURT_X_DISPLAYS names;
- Wine's server folders (/tmp/wine-*, /tmp/.wine-*; Wine runs without the suite's TMPDIR,
  tests/support/winerun.py says why), new since the suite started, of the suite's own user,
  and no longer in use by any process (a stranger's running server works in its own).

(PulseAudio's clients make their pulse-* folders in TMPDIR where no runtime folder is set,
which the sandbox of every game passes on: one of the suite's is in its scratch folder.)

Usage: leftovers.py names > BEFORE    the watched names in /tmp now
       leftovers.py check BEFORE SCRATCH DISPLAYS
                                      prints what is left and ends 1 if anything is
"""

import fnmatch
import os
import sys

# Another folder in place of /tmp for the tool's own test (tests/tools/test_leftovers.py).
TMP = os.environ.get("BRELLICOURT_LEFTOVERS_TMP", "/tmp")
OWNED = ("wine-*", ".wine-*")


def watched():
    """The names in /tmp that the suite's tools are known to make there."""
    try:
        names = os.listdir(TMP)
    except OSError:
        return set()
    found = {n for n in names if any(fnmatch.fnmatchcase(n, p) for p in OWNED)}
    found |= {n for n in names if fnmatch.fnmatchcase(n, ".X*-lock")}
    try:
        found |= {".X11-unix/" + n for n in os.listdir(os.path.join(TMP, ".X11-unix"))}
    except OSError:
        pass
    return found


def in_use():
    """The folders some live process works in or holds a file of."""
    used = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        links = ["/proc/%s/cwd" % pid]
        try:
            links += ["/proc/%s/fd/%s" % (pid, fd) for fd in os.listdir("/proc/%s/fd" % pid)]
        except OSError:
            continue
        for link in links:
            try:
                target = os.readlink(link)
            except OSError:
                continue
            while target.startswith(TMP + "/"):
                used.add(target)
                target = os.path.dirname(target)
    return used


def x_names(displays):
    """The names in /tmp of the X displays the suite's own servers took."""
    try:
        with open(displays) as f:
            numbers = {line.strip().lstrip(":") for line in f if line.strip()}
    except FileNotFoundError:
        numbers = set()
    return {n for d in numbers for n in (".X%s-lock" % d, ".X11-unix/X" + d)}


def leftovers(before, scratch, displays):
    """Everything in the suite's scratch folder, then the suite's own new names in /tmp."""
    left = []
    for folder, dirs, files in os.walk(scratch):
        for name in sorted(dirs + files):
            left.append(os.path.join(folder, name))
    new = watched() - before
    ours = x_names(displays)
    used = in_use()
    uid = os.getuid()
    for name in sorted(new):
        full = os.path.join(TMP, name)
        if name.startswith(".X"):
            if name in ours:
                left.append(full)
            continue
        try:
            owner = os.lstat(full).st_uid
        except FileNotFoundError:
            continue
        if owner == uid and full not in used:
            left.append(full)
    return left


def main(args):
    if args[:1] == ["names"] and len(args) == 1:
        for name in sorted(watched()):
            print(name)
        return 0
    if args[:1] == ["check"] and len(args) == 4:
        with open(args[1]) as f:
            before = set(f.read().splitlines())
        left = leftovers(before, args[2], args[3])
        for name in left:
            print(name)
        return 1 if left else 0
    print(__doc__.split("Usage: ")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
