# SPDX-License-Identifier: MIT
"""tools/test.sh, tools/test-on.sh and tools/emulation.sh interrupted (INT, TERM, HUP, to the
tool alone or to its whole process group, as a terminal's Ctrl-C or a job's time limit sends
it) at a few points of their run: nothing of theirs may be left running, mounted, registered or
on disk. Each runs from a scratch copy of the tools, with stand-ins for what would take long or
touch the machine: CMake, CTest, debootstrap, git, the Debian tools; a stand-in binfmt_misc
folder with mount, umount and update-binfmts acting on it; the fresh system a small root with
a shell and sleep, run by the real unshare and chroot (root only). A stand-in that reaches the
point of the case says so and waits there for the interrupt."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import gamerun  # noqa: E402

TOOLS = ("test.sh", "test-on.sh", "emulation.sh", "jobs.sh", "interrupts.sh")

# Every stand-in: where the case wants the tool interrupted (STANDIN_HANG), it says so and
# waits, for ever (a long step: a build, a suite, a debootstrap) or, with `pause`, until the
# case lets it go once the tool is interrupted (a short one, which ends by itself).
HANG = """
hang() {
    [ "${STANDIN_HANG:-}" = "$1" ] || return 0
    : > "$STANDIN_REACHED"
    exec sleep 3600
}
pause() {
    [ "${STANDIN_HANG:-}" = "$1" ] || return 0
    : > "$STANDIN_REACHED"
    until [ -e "$STANDIN_RELEASE" ]; do sleep 0.05; done
}
"""

STANDINS = {
    "cmake": HANG + 'case "$*" in *--build*) hang build ;; esac\n',
    # Like CTest's cases: one in the group, one in a session of its own, one deaf to the usual
    # signals, and a temporary file; CTest itself ends on a signal and leaves its cases.
    "ctest": """
sleep 3600 &
setsid sleep 3600 &
sh -c 'trap "" INT TERM HUP; sleep 3600' &
: > "$TMPDIR/a-case's-file"
: > "$STANDIN_REACHED"
wait
""",
    # --make-tarball: the cache's work folder and part file, then the point "make"; else the
    # system unpacked (the small root), its /proc mounted as debootstrap does while it works,
    # then the point "unpack". The case's point is written in the system, for the stand-ins
    # there, whose environment is the system's own.
    "debootstrap": HANG + """
part=""
foreign=""
target=""
words=0
for arg; do
    case "$arg" in
    --make-tarball=*) part=${arg#*=} ;;
    --foreign) foreign=yes ;;
    -*) ;;
    *)
        words=$((words + 1))
        [ "$words" -ne 2 ] || target=$arg
        ;;
    esac
done
if [ -n "$part" ]; then
    mkdir -p "$target"
    : > "$part"
    hang make
    exit 0
fi
cp -a "$STANDIN_SYSTEM/." "$target"
echo "${STANDIN_HANG:-}" > "$target/hang"
[ -n "$foreign" ] || rm "$target/debootstrap/debootstrap"
mount -t proc proc "$target/proc"
hang unpack
umount "$target/proc"
""",
    "git": 'cp -a "$STANDIN_INSIDE" "$4"\n',
    "mount": HANG + """
case "$*" in
*binfmt_misc*)
    eval "target=\\${$#}"
    pause mount-before
    : > "$target/register"
    : > "$target/status"
    pause mount-after
    ;;
*) exec /usr/bin/mount "$@" ;;
esac
""",
    "umount": """
[ "$1" = "$BRELLICOURT_BINFMT_MISC" ] || exec /usr/bin/umount "$@"
rm -f "$1"/*
""",
    "update-binfmts": HANG + """
[ -e "$BRELLICOURT_BINFMT_MISC/register" ] || { echo "binfmt_misc is not mounted" >&2; exit 1; }
case "$1" in
--enable)
    printf 'enabled\\ninterpreter /usr/libexec/qemu-binfmt/%s\\n' "$2" \\
        > "$BRELLICOURT_BINFMT_MISC/$2"
    pause register
    ;;
--disable) rm -f "$BRELLICOURT_BINFMT_MISC/$2" ;;
esac
""",
    "sudo": 'exec "$@"\n',
}

# The source tree's tools that only install or look things up.
TREE_STANDINS = {
    "deps.sh": "",
    "debian-archive.sh": "echo http://archive.invalid/debian\n",
}

# The clone the fresh system gets: the README's two commands, and the second stage of an
# emulated system's debootstrap. /hang holds the case's point.
INSIDE = {
    "tools/with-xvfb.sh": "exit 0\n",
    "tools/play.sh": "exit 0\n",
    "tools/test.sh": """
read -r point < /hang
[ "$point" = suite ] || exit 0
: > /root/reached
sleep 3600 &
sleep 3600
""",
}
SECOND_STAGE = """
read -r point < /hang
[ "$point" = second ] || exit 0
: > /root/reached
exec sleep 3600
"""


def write_script(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\nset -eu\n" + body)
    os.chmod(path, 0o755)


def small_system(root):
    """A root with a shell, sleep, env and date and their libraries, the folders the tool
    mounts on, and an emulated system's second stage."""
    for program in ("/bin/sh", "/bin/sleep", "/usr/bin/env", "/bin/date"):
        files = [program]
        ldd = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
        files += [word for line in ldd.splitlines() for word in line.split()
                  if word.startswith("/")]
        for name in files:
            os.makedirs(os.path.dirname(root + name), exist_ok=True)
            if not os.path.exists(root + name):
                shutil.copy2(os.path.realpath(name), root + name)
    for folder in ("proc", "sys", "dev", "tmp", "run", "root", "etc/apt/sources.list.d",
                   "etc/apt/apt.conf.d"):
        os.makedirs(os.path.join(root, folder))
    write_script(os.path.join(root, "debootstrap", "debootstrap"), SECOND_STAGE)


class InterruptedToolsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="interrupted-")
        self.addCleanup(self.remove_root)
        self.tree = os.path.join(self.root, "tree")
        for name in TOOLS:
            os.makedirs(os.path.join(self.tree, "tools"), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(self.tree, "tools"))
        for name, body in TREE_STANDINS.items():
            write_script(os.path.join(self.tree, "tools", name), body)
        for name, body in STANDINS.items():
            write_script(os.path.join(self.root, "bin", name), body)
        self.tmp = os.path.join(self.root, "tmp")
        self.binfmt = os.path.join(self.root, "binfmt_misc")
        self.state = os.path.join(self.root, "emulation")
        self.reached = os.path.join(self.root, "reached")
        self.release = os.path.join(self.root, "release")
        for folder in (self.tmp, self.binfmt):
            os.mkdir(folder)
        self.env = dict(os.environ, PATH=os.path.join(self.root, "bin") + ":" + os.environ["PATH"],
                        TMPDIR=self.tmp, BRELLICOURT_BINFMT_MISC=self.binfmt,
                        BRELLICOURT_EMULATION_STATE=self.state, STANDIN_REACHED=self.reached,
                        STANDIN_RELEASE=self.release, STANDIN_CASE=self.root)
        self.env.pop("BRELLICOURT_JOBS", None)

    def remove_root(self):
        if self.cleared():
            shutil.rmtree(self.root, ignore_errors=True)

    def cleared(self):
        """Whether what a tool left was ended and unmounted, so that the case's folder can be
        removed without reaching into a mount (a /dev bound there, say)."""
        for pid in self.leftover_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for point in reversed(self.mounts()):
            subprocess.run(["umount", "-l", point], check=False)
        return not self.mounts()

    def leftover_processes(self):
        """Running processes of the case's: with its mark in their environment, its folder in
        their command line, or their root or working folder in it."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if f.read().rpartition(")")[2].split()[0] == "Z":
                        continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
                places = [os.readlink("/proc/%s/%s" % (entry, link)) for link in ("root", "cwd")]
            except OSError:
                continue
            if (("STANDIN_CASE=" + self.root).encode() in environ
                    or self.root.encode() in cmdline
                    or any(place.startswith(self.root + "/") for place in places)):
                found.append(int(entry))
        return found

    def mounts(self):
        with open("/proc/self/mountinfo") as f:
            points = [line.split()[4] for line in f]
        return sorted(p for p in points if p.startswith(self.root + "/"))

    def interrupted(self, command, sig, group, reached=None, extra_env=None):
        """Starts COMMAND, waits for its stand-in to reach the case's point (REACHED, a glob,
        else the host's marker), sends SIG to it or to its GROUP and waits for it to end."""
        log = open(os.path.join(self.root, "log"), "a")
        self.addCleanup(log.close)
        tool = subprocess.Popen(command, env=dict(self.env, **(extra_env or {})), stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                start_new_session=True)
        deadline = time.monotonic() + 60
        while not glob.glob(reached or self.reached):
            if tool.poll() is not None or time.monotonic() > deadline:
                tool.kill()
                tool.wait()
                self.fail("%s never reached the point to interrupt (status %s):\n%s"
                          % (command, tool.returncode, self.log()))
            time.sleep(0.05)
        if group:
            os.killpg(tool.pid, sig)
        else:
            tool.send_signal(sig)
        open(self.release, "w").close()
        try:
            tool.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(tool.pid, signal.SIGKILL)
            tool.wait()
            self.fail("%s did not end once interrupted:\n%s" % (command, self.log()))
        return tool.returncode

    def log(self):
        with open(os.path.join(self.root, "log"), errors="replace") as f:
            return f.read()

    def assert_nothing_left(self, tmp_holds=()):
        self.assertEqual(self.leftover_processes(), [], "left running")
        self.assertEqual(self.mounts(), [], "left mounted")
        self.assertEqual(sorted(os.listdir(self.binfmt)), [], "left in binfmt_misc")
        self.assertFalse(os.path.exists(self.state), "the emulator's counts left")
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(tmp_holds), "left on disk")

    def a_new_case(self):
        """The next row of a table: a clean slate of the case's own."""
        self.assertTrue(self.cleared(), "the last row's mounts are there still")
        for folder in (self.tmp, self.binfmt):
            shutil.rmtree(folder)
            os.mkdir(folder)
        shutil.rmtree(self.state, ignore_errors=True)
        for name in (self.reached, self.release, os.path.join(self.root, "log")):
            if os.path.exists(name):
                os.remove(name)

    def test_an_interrupted_suite_leaves_nothing_of_its_own(self):
        # (the tool's arguments, the point it is interrupted at, signal, to its whole group)
        cases = [
            ([], "build", signal.SIGINT, True),
            ([], "suite", signal.SIGTERM, False),
            (["--arch", "arm64"], "suite", signal.SIGHUP, True),
            (["--arch", "arm64"], "suite", signal.SIGINT, False),
        ]
        for arguments, point, sig, group in cases:
            with self.subTest(arguments=arguments, point=point, signal=sig.name, group=group):
                self.a_new_case()
                status = self.interrupted([os.path.join(self.tree, "tools", "test.sh")]
                                          + arguments + ["-j2"], sig, group,
                                          extra_env={"STANDIN_HANG": point})
                self.assertEqual(status, -sig, self.log())
                self.assert_nothing_left()

    def test_an_interrupted_fresh_system_leaves_nothing_of_its_own(self):
        if os.geteuid() != 0:
            self.skipTest("a fresh system (unshare, chroot, mount) needs root")
        if subprocess.run(["unshare", "--mount", "--pid", "--fork", "true"]).returncode != 0:
            self.skipTest("this machine allows no mount and process namespaces")
        system = os.path.join(self.root, "system")
        small_system(system)
        inside = os.path.join(self.root, "inside")
        for name, body in INSIDE.items():
            write_script(os.path.join(inside, name), body)
        cache = os.path.join(self.tree, "build", "test-on")
        self.env.update(STANDIN_SYSTEM=system, STANDIN_INSIDE=inside)
        in_system = os.path.join(self.tmp, "brellicourt-bookworm.*", "root", "root", "reached")
        # (the tool's arguments, the point it is interrupted at, where it is reached, signal,
        # to its whole group)
        cases = [
            ([], "make", None, signal.SIGTERM, True),
            ([], "unpack", None, signal.SIGINT, False),
            (["--arch", "arm64"], "second", in_system, signal.SIGHUP, False),
            (["--cross", "arm64"], "suite", in_system, signal.SIGTERM, True),
            ([], "suite", in_system, signal.SIGINT, False),
        ]
        for arguments, point, reached, sig, group in cases:
            with self.subTest(arguments=arguments, point=point, signal=sig.name, group=group):
                self.a_new_case()
                shutil.rmtree(cache, ignore_errors=True)
                os.makedirs(cache)
                # The packages fetched by an earlier run, unless the case is making them.
                if point != "make":
                    for name in ("bookworm.tgz", "bookworm-arm64.tgz"):
                        with open(os.path.join(cache, name), "w") as f:
                            f.write("packages")
                status = self.interrupted([os.path.join(self.tree, "tools", "test-on.sh"), "12"]
                                          + arguments + ["-R", "unit"], sig, group, reached,
                                          {"STANDIN_HANG": point})
                self.assertEqual(status, -sig, self.log())
                self.assert_nothing_left()
                kept = [] if point == "make" else ["bookworm-arm64.tgz", "bookworm.tgz"]
                self.assertEqual(sorted(os.listdir(cache)), kept, "left in the cache")

    def test_an_emulator_registration_cut_short_is_taken_back(self):
        emulation = os.path.join(self.tree, "tools", "emulation.sh")
        # (the point, signal, to its whole group, who takes it back: the run itself as it
        # cleans up, the next run once the first has ended, or a bare `off`)
        cases = [
            ("mount-after", signal.SIGINT, False, "the run"),
            ("mount-before", signal.SIGTERM, False, "the next run"),
            ("register", signal.SIGHUP, True, "off"),
            ("register", signal.SIGTERM, False, "the next run"),
            ("mount-after", signal.SIGINT, True, "off"),
        ]
        for point, sig, group, undoer in cases:
            with self.subTest(point=point, signal=sig.name, group=group, undone_by=undoer):
                self.a_new_case()
                run = subprocess.Popen(["sleep", "3600"])
                self.addCleanup(run.wait)
                self.addCleanup(run.kill)
                status = self.interrupted([emulation, "on", "arm64", str(run.pid)], sig, group,
                                          extra_env={"STANDIN_HANG": point})
                self.assertEqual(status, -sig, self.log())
                # The step it was in, which a signal to the tool alone leaves to end by itself.
                deadline = time.monotonic() + 30
                while self.leftover_processes():
                    self.assertLess(time.monotonic(), deadline, "the step never ended")
                    time.sleep(0.05)
                takes_back = [[emulation, "off", "arm64", str(run.pid)]]
                if undoer != "the run":
                    run.kill()
                    run.wait()
                    takes_back = [[emulation, "off"]]
                if undoer == "the next run":
                    takes_back = [[emulation, "on", "arm64", str(os.getpid())],
                                  [emulation, "off", "arm64", str(os.getpid())]]
                for command in takes_back:
                    done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(done.returncode, 0, done.stderr)
                run.kill()
                run.wait()
                self.assert_nothing_left()


if __name__ == "__main__":
    gamerun.main(globals(), [], display=False)
