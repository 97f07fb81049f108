# SPDX-License-Identifier: MIT
"""A stand-in for a desktop's real-time broker, RealtimeKit, on a system bus of a test's own:
a dbus-daemon that any user may reach, and this module run as the service, which grants what
the broker grants and checks what it checks (the thread is the caller's, the caller's
RLIMIT_RTTIME is within the broker's limit, the priority within its most) before it makes the
thread SCHED_FIFO itself. The game reaches the bus by DBUS_SYSTEM_BUS_ADDRESS. Each request,
granted or not, is one JSON line of the service's log."""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile

import gamerun

NAME = "org.freedesktop.RealtimeKit1"
OBJECT = "/org/freedesktop/RealtimeKit1"
# What RealtimeKit's daemon allows by default.
RTTIME_USEC_MAX = 200000

INTERFACE = """<node><interface name="org.freedesktop.RealtimeKit1">
  <method name="MakeThreadRealtime">
    <arg name="thread" type="t" direction="in"/>
    <arg name="priority" type="u" direction="in"/>
  </method>
  <property name="MaxRealtimePriority" type="i" access="read"/>
  <property name="MinNiceLevel" type="i" access="read"/>
  <property name="RTTimeUSecMax" type="x" access="read"/>
</interface></node>"""

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


class RealtimeKit:
    """The bus and the service, started; `highest` is the broker's MaxRealtimePriority, and
    where `grant` is false every request is refused, as the broker does when its policy says
    no; where it is None, no request is ever answered, as a broker that hung. stop() ends
    both."""

    def __init__(self, highest=15, grant=True):
        self.root = tempfile.mkdtemp(prefix="brellicourt-rtkit-")
        self.log = os.path.join(self.root, "requests.log")
        socket = os.path.join(self.root, "system_bus_socket")
        self.address = "unix:path=" + socket
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % socket)
        self.procs = []
        with open(os.path.join(self.root, "dbus-daemon.log"), "w") as log:
            self.procs.append(subprocess.Popen(["dbus-daemon", "--nofork",
                                                "--config-file=" + config],
                                               stdout=log, stderr=log))
        try:
            gamerun.wait_for(lambda: os.path.exists(socket), "the test's system bus")
            service = subprocess.Popen([sys.executable, os.path.abspath(__file__), self.address,
                                        self.log, str(highest),
                                        {True: "grant", False: "refuse", None: "hang"}[grant]],
                                       stdout=subprocess.PIPE)
            self.procs.append(service)
            # The service says so once it owns its name.
            if not select.select([service.stdout], [], [], 15)[0]:
                raise AssertionError("the RealtimeKit stand-in did not start within 15 s")
            ready = service.stdout.readline()
            if ready != b"ready\n":
                raise AssertionError("the RealtimeKit stand-in did not start (%r)" % ready)
        except BaseException:
            self.stop()
            raise

    def game_env(self):
        return {"DBUS_SYSTEM_BUS_ADDRESS": self.address}

    def requests(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def stop(self):
        for proc in reversed(self.procs):
            gamerun.end(proc)
            if proc.stdout:
                proc.stdout.close()
        self.procs = []
        shutil.rmtree(self.root, ignore_errors=True)


def rttime_hard_limit(pid):
    """The process's hard RLIMIT_RTTIME in microseconds, None where unlimited."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max realtime timeout"):
                hard = line[len("Max realtime timeout"):].split()[1]
                return None if hard == "unlimited" else int(hard)
    return None


def serve(address, log, highest, grant):
    from gi.repository import Gio, GLib

    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def caller_pid(sender):
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                              GLib.Variant("(s)", (sender,)), GLib.VariantType("(u)"),
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def refusal(pid, thread, priority):
        """Why the broker would refuse, or None."""
        if not grant:
            return "refused by policy"
        if not os.path.isdir("/proc/%d/task/%d" % (pid, thread)):
            return "not a thread of the caller's"
        rttime = rttime_hard_limit(pid)
        if rttime is None or rttime > RTTIME_USEC_MAX:
            return "RLIMIT_RTTIME %s over %d" % (rttime, RTTIME_USEC_MAX)
        if not 0 < priority <= highest:
            return "priority %d over %d" % (priority, highest)
        return None

    unanswered = []

    def method_call(connection, sender, path, interface, method, parameters, invocation):
        thread, priority = parameters.unpack()
        pid = caller_pid(sender)
        if grant is None:
            with open(log, "a") as f:
                f.write(json.dumps({"pid": pid, "thread": thread, "priority": priority,
                                    "refused": "never answered"}) + "\n")
            unanswered.append(invocation)
            return
        why = refusal(pid, thread, priority)
        if why is None:
            os.sched_setscheduler(thread, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK,
                                  os.sched_param(priority))
        with open(log, "a") as f:
            f.write(json.dumps({"pid": pid, "thread": thread, "priority": priority,
                                "refused": why}) + "\n")
        if why is None:
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", why)

    def get_property(connection, sender, path, interface, name):
        return {"MaxRealtimePriority": GLib.Variant("i", highest),
                "MinNiceLevel": GLib.Variant("i", -15),
                "RTTimeUSecMax": GLib.Variant("x", RTTIME_USEC_MAX)}[name]

    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(OBJECT, info.interfaces[0], method_call, get_property, None)
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (NAME, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    if owned.unpack()[0] != 1:
        sys.exit("could not own " + NAME)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2], int(sys.argv[3]),
          {"grant": True, "refuse": False, "hang": None}[sys.argv[4]])
