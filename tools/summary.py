#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The suite's closing summary, which tools/test.sh prints after CTest's own: the cases left
out here (under an emulator, say: tests/support/emulation.py), the cases skipped, each with
its reason (from its output in CTest's LastTest.log: unittest's `skipped '...'`, a wrapper's
`skipped: ...`), the cases CTest killed at their timeout and what they printed last, what each
failed case said last (its give-up: what it waited for and saw), and what the suite's own
processes left behind (tools/leftovers.py), where a case killed at its timeout, which had no
chance to clean up, is not the suite's: its files are named beside it.

Usage: summary.py SUITE
  SUITE: the suite's folder (tools/test.sh): ctest.log (ctest's -O), left-out, displays,
  wine-folders, tmp; ends 1 if the tests left anything behind
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leftovers  # noqa: E402

LISTED = re.compile(r"^\s+\d+ - (\S+) \((.+)\)$")
SKIPPED = (re.compile(r"\.\.\. skipped (?P<quote>['\"])(?P<reason>.*)(?P=quote)$"),
           re.compile(r"^skipped: (?P<reason>.*)$"), re.compile(r"^left out: (?P<reason>.*)$"))
ERROR = re.compile(r"^((?:\w+\.)*\w*(?:Error|Exception|CaseBound|Expired)): (.+)$")


def ctest_lists(log):
    """From ctest's -O log: its test folder, and {case: status} of the cases that did not run
    (Skipped, Disabled, ...) and that failed (Failed, Timeout, ...)."""
    folder, cases, part = None, {}, None
    with open(log, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            found = re.match(r"^Test project (.+)$", line)
            if found:
                folder = found.group(1).strip()
            if line.startswith("The following tests "):
                part = line
                continue
            listed = LISTED.match(line)
            if part and listed:
                cases[listed.group(1)] = listed.group(2)
            elif part and line.strip() and not line.startswith("\t"):
                part = None
    return folder, cases


def outputs(last_test_log):
    """{case: its output} from CTest's LastTest.log."""
    try:
        with open(last_test_log, errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    found = re.finditer(r"^\d+/\d+ Test: (\S+)\n.*?^Output:\n-+\n(.*?)^<end of output>", text,
                        re.M | re.S)
    return {m.group(1): m.group(2) for m in found}


def skip_reasons(output):
    """The reasons a case's output gives for what it skipped, in order, each once."""
    reasons = []
    for line in output.splitlines():
        for pattern in SKIPPED:
            found = pattern.search(line.strip())
            if found and found.group("reason") not in reasons:
                reasons.append(found.group("reason"))
    return reasons


def last_error(output):
    """The last error line of a failed case's output (a give-up says what it waited for and
    saw), or None."""
    errors = [line for line in output.splitlines() if ERROR.match(line)]
    return errors[-1] if errors else None


def last_lines(output, count=3):
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-count:]


def left_out(listing):
    """The sorted (case, reason) lines of the suite's list of cases left out."""
    try:
        with open(listing, errors="replace") as f:
            lines = sorted({line.rstrip("\n") for line in f if line.strip()})
    except FileNotFoundError:
        return []
    return [tuple(line.split("\t", 1)) if "\t" in line else (line, "") for line in lines]


def summary(suite, out=sys.stdout, err=sys.stderr):
    """Prints the summary of the run whose folder is `suite`; returns 1 if the tests left
    anything behind, else 0."""
    folder, cases = None, {}
    if os.path.exists(os.path.join(suite, "ctest.log")):
        folder, cases = ctest_lists(os.path.join(suite, "ctest.log"))
    said = outputs(os.path.join(folder, "Testing", "Temporary", "LastTest.log")) \
        if folder else {}

    excluded = left_out(os.path.join(suite, "left-out"))
    if excluded:
        print("Left out here, %d cases or measures:" % len(excluded), file=out)
        for case, reason in excluded:
            print("    %s: %s" % (case, reason), file=out)
    left_out_reasons = {reason for _, reason in excluded}

    skipped = []
    for case, status in sorted(cases.items()):
        if status in ("Failed", "Timeout") or status.startswith(("SEGFAULT", "Exception",
                                                                 "Child aborted", "BAD")):
            continue
        output = said.get(case, "")
        reasons = [r for r in skip_reasons(output) if r not in left_out_reasons]
        if skip_reasons(output) and not reasons:
            continue  # said above, among the cases left out
        skipped.append((case, status, "; ".join(reasons) or
                        "no reason in its output (LastTest.log): " +
                        " / ".join(last_lines(output, 2))))
    in_part = [(case, "; ".join(skip_reasons(output))) for case, output in sorted(said.items())
               if case not in cases and skip_reasons(output)]
    if skipped or in_part:
        print("Skipped, %d cases (and %d in part):" % (len(skipped), len(in_part)), file=out)
        for case, status, reason in skipped:
            print("    %s%s: %s" % (case, "" if status == "Skipped" else " (%s)" % status,
                                    reason), file=out)
        for case, reason in in_part:
            print("    %s, in part: %s" % (case, reason), file=out)

    killed = sorted(case for case, status in cases.items() if status == "Timeout")
    left, theirs = leftovers.leftovers(os.path.join(suite, "tmp"),
                                       os.path.join(suite, "displays"),
                                       os.path.join(suite, "wine-folders"), killed)
    if killed:
        print("Killed by CTest at its timeout (the case's own bound did not end it), %d cases:"
              % len(killed), file=out)
        for case in killed:
            print("    %s, last printed:" % case, file=out)
            for line in last_lines(said.get(case, "")) or ["nothing"]:
                print("        " + line, file=out)
            if theirs[case]:
                print("      and left, not counted as the suite's leftovers:", file=out)
                for name in theirs[case]:
                    print("        " + name, file=out)
    skipped_cases = {case for case, _, _ in skipped}
    failed = [(case, last_error(said.get(case, ""))) for case, status in sorted(cases.items())
              if status != "Timeout" and case not in skipped_cases
              and last_error(said.get(case, ""))]
    if failed:
        print("What the failed cases said last:", file=out)
        for case, line in failed:
            print("    %s: %s" % (case, line), file=out)
    if left:
        print("The tests left these behind:", file=err)
        for name in left:
            print(name, file=err)
        return 1
    return 0


def main(args):
    if len(args) != 1:
        print(__doc__.split("Usage: ")[1], file=sys.stderr)
        return 2
    return summary(args[0])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
