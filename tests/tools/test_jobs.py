# SPDX-License-Identifier: MIT
"""How many jobs the builds of tools/play.sh, tools/test.sh and tools/package.sh run (by
tools/jobs.sh): the command's, else BRELLICOURT_JOBS's, else one for each processor; the
package's through DEB_BUILD_OPTIONS's parallel=N, which a Debian build reads. Each tool runs
from a scratch copy of the tools, with stand-ins for the build tools that write down what they
were asked."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import gamerun  # noqa: E402

TOOLS = ("play.sh", "test.sh", "package.sh", "jobs.sh", "interrupts.sh", "leftovers.py",
         "summary.py")
NPROC = int(subprocess.run(["nproc"], capture_output=True, text=True).stdout)

# Each writes its arguments (and ctest the count it hands on) to a line of the record.
STANDINS = {
    "cmake": 'echo "cmake $*" >> "$STANDIN_RECORD"\n',
    "ctest": 'echo "ctest $* BRELLICOURT_JOBS=${BRELLICOURT_JOBS:-}" >> "$STANDIN_RECORD"\n',
    "dpkg-parsechangelog": "echo 1.0.0\n",
    "dpkg-buildpackage": """
echo "dpkg-buildpackage $* DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}" >> "$STANDIN_RECORD"
arch=$(dpkg --print-architecture)
for f in brellicourt_1.0.0_$arch.deb brellicourt-dbgsym_1.0.0_$arch.deb \\
    brellicourt_1.0.0_$arch.buildinfo brellicourt_1.0.0_$arch.changes; do
    : > "../$f"
done
""",
}

# (tool, its arguments, BRELLICOURT_JOBS, what the build is told: a count, or "refused")
CASES = [
    ("play.sh", [], None, NPROC),
    ("play.sh", ["-j3"], None, 3),
    ("play.sh", ["-j", "3"], None, 3),
    ("play.sh", ["--parallel", "3"], None, 3),
    ("play.sh", ["--parallel=3"], "5", 3),
    ("play.sh", [], "5", 5),
    ("play.sh", ["-j0"], None, "refused"),
    ("play.sh", ["-j"], None, "refused"),
    ("play.sh", ["-jtwo"], None, "refused"),
    ("play.sh", [], "two", "refused"),
    ("play.sh", ["--fullscreen"], None, "refused"),
    ("test.sh", [], None, NPROC),
    ("test.sh", ["-j2"], None, 2),
    ("test.sh", ["-L", "unit", "-j", "3", "-R", "ball"], "5", 3),
    ("test.sh", ["-L", "unit"], "5", 5),
    ("test.sh", ["-j", "-L"], None, "refused"),
]

# (its arguments, BRELLICOURT_JOBS, DEB_BUILD_OPTIONS, what dpkg-buildpackage is given)
PACKAGE_CASES = [
    ([], None, None, ""),
    (["-j2"], None, None, "parallel=2"),
    ([], "4", "nocheck", "parallel=4 nocheck"),
    ([], None, "nocheck parallel=6", "nocheck parallel=6"),
    (["-j2"], "4", "parallel=6 nocheck", "parallel=2 nocheck"),
]


class JobsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="jobs-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.tree = os.path.join(self.root, "tree")
        os.makedirs(os.path.join(self.tree, "tools"))
        for name in TOOLS:
            shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(self.tree, "tools"))
        self.script(os.path.join(self.tree, "tools", "deps.sh"), "")
        # What tools/play.sh starts once built.
        os.makedirs(os.path.join(self.tree, "data"))
        self.script(os.path.join(self.tree, "build", "brellicourt"), "")
        for name, body in STANDINS.items():
            self.script(os.path.join(self.root, "bin", name), body)
        self.record = os.path.join(self.root, "record")
        self.env = dict(os.environ, STANDIN_RECORD=self.record,
                        PATH=os.path.join(self.root, "bin") + ":" + os.environ["PATH"])
        for name in ("BRELLICOURT_JOBS", "DEB_BUILD_OPTIONS"):
            self.env.pop(name, None)

    def script(self, path, body):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nset -eu\n" + body)
        os.chmod(path, 0o755)

    def run_tool(self, tool, arguments, variables):
        if os.path.exists(self.record):
            os.remove(self.record)
        env = dict(self.env, **{k: v for k, v in variables.items() if v is not None})
        run = subprocess.run([os.path.join(self.tree, "tools", tool)] + arguments, env=env,
                             capture_output=True, text=True, timeout=60)
        record = []
        if os.path.exists(self.record):
            with open(self.record) as f:
                record = f.read().splitlines()
        return run, record

    def test_a_build_runs_the_jobs_the_command_or_the_variable_says_else_one_per_processor(self):
        for tool, arguments, variable, told in CASES:
            with self.subTest(tool=tool, arguments=arguments, BRELLICOURT_JOBS=variable):
                run, record = self.run_tool(tool, arguments, {"BRELLICOURT_JOBS": variable})
                if told == "refused":
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertEqual(record, [], "built anyway")
                    self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                    continue
                self.assertEqual(run.returncode, 0, run.stderr)
                builds = [line for line in record if line.startswith("cmake --build")]
                self.assertTrue(builds, record)
                for line in builds:
                    self.assertEqual([w for w in line.split() if w.startswith("-j")],
                                     ["-j%d" % told], line)

    def test_the_suite_gets_the_command_as_it_was_and_hands_the_count_on(self):
        run, record = self.run_tool("test.sh", ["-L", "unit", "-j", "3"], {})
        self.assertEqual(run.returncode, 0, run.stderr)
        # Before the command's own, the log the closing summary reads.
        suite = [re.sub(r"^ctest -O \S+/ctest\.log ", "ctest ", line)
                 for line in record if line.startswith("ctest ")]
        self.assertEqual(suite, ["ctest --preset default -L unit -j 3 BRELLICOURT_JOBS=3"])

    def test_the_package_is_built_with_the_count_in_debian_build_options(self):
        for arguments, variable, options, given in PACKAGE_CASES:
            with self.subTest(arguments=arguments, BRELLICOURT_JOBS=variable,
                              DEB_BUILD_OPTIONS=options):
                run, record = self.run_tool("package.sh", arguments,
                                            {"BRELLICOURT_JOBS": variable,
                                             "DEB_BUILD_OPTIONS": options})
                self.assertEqual(run.returncode, 0, run.stderr)
                built = [line for line in record if line.startswith("dpkg-buildpackage")]
                self.assertEqual(len(built), 1, record)
                self.assertTrue(built[0].endswith("DEB_BUILD_OPTIONS=" + given), built[0])


if __name__ == "__main__":
    gamerun.main(globals(), [], display=False)
