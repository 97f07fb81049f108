# SPDX-License-Identifier: MIT
"""Whether the suite runs under an emulator, and what it does about it.

Another architecture's Debian runs here under qemu's user-mode emulator (tools/test-on.sh
--arch), where every program is several times slower than on its own machine: the waits of
the suite's helpers are stretched by SCALE, and a case that measures a pace or a latency,
which the emulator's speed decides rather than the game's, or that needs what the emulator
does not provide, is left out with its reason (leaves_out); a case where that is only a part
of it keeps the rest (holds). Every case or measure left out is written to the suite's
list (BRELLICOURT_LEFT_OUT, from tools/test.sh), which the suite's summary shows, so that none
is left out unseen.

Run as a program, prints SCALE, which CMake multiplies the cases' own timeouts by; with
`--leave-out CASE REASON`, it is a case that is left out here (CTest's skip, 77), listed.
"""

import os
import platform
import sys
import unittest

ARM_MACHINES = ("aarch64", "arm")


def emulator():
    """What the suite runs under: BRELLICOURT_EMULATED (tools/test-on.sh sets it), else
    "qemu-user" where an ARM system sees an x86 processor (qemu's user mode shows programs the
    machine's own /proc/cpuinfo), else ""."""
    named = os.environ.get("BRELLICOURT_EMULATED", "")
    if named:
        return named
    if not platform.machine().startswith(ARM_MACHINES):
        return ""
    try:
        with open("/proc/cpuinfo", errors="replace") as f:
            cpuinfo = f.read()
    except OSError:
        return ""
    return "qemu-user" if "vendor_id" in cpuinfo else ""


EMULATOR = emulator()
SCALE = 6 if EMULATOR else 1


def scaled(seconds):
    """A wait of the suite's, as long as the emulator needs for it."""
    return seconds * SCALE


def record(case, reason):
    """Adds a case left out to the suite's list; a case module run as a program is named by
    its file (tests/support/python_tests.cmake runs each so)."""
    module = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    if case.startswith("__main__."):
        case = module + case[len("__main__"):]
    listing = os.environ.get("BRELLICOURT_LEFT_OUT")
    if listing:
        with open(listing, "a") as f:
            f.write("%s\t%s\n" % (case, reason))


def leaves_out(reason):
    """Marks a test case that cannot hold under an emulator (`reason` says why: the pace or
    latency it measures, say): there it is left out, and listed."""

    def mark(case):
        if not EMULATOR:
            return case

        def left_out(self):
            record(self.id(), "%s, under %s" % (reason, EMULATOR))
            raise unittest.SkipTest("%s, under %s" % (reason, EMULATOR))

        left_out.__name__ = case.__name__
        left_out.__doc__ = case.__doc__
        return left_out

    return mark


def holds(test, part, reason):
    """Whether `part` of `test` can hold here: not under an emulator, for `reason`, where it
    is left out of the case, and listed."""
    if not EMULATOR:
        return True
    record(test.id(), "%s left out, under %s: %s" % (part, EMULATOR, reason))
    return False


if __name__ == "__main__":
    if sys.argv[1:2] == ["--leave-out"]:
        record(sys.argv[2], sys.argv[3])
        print("left out: " + sys.argv[3])
        sys.exit(77)
    print(SCALE)
