# SPDX-License-Identifier: MIT
"""The Windows release under Wine, each game on an X server of its own: the cross-built unit
tests, then brellicourt.exe from the zip as a Windows player meets it (window, icon, picture,
keys, sounds, every way Windows ends it, a missing sound), and the installer, silently both
ways. Wine's exit status hides a forced kill, so an ending is seen by its status together
with the game having gone by itself, in a bound that only catches a hang."""

import os
import re
import struct
import subprocess
import sys
import time
import unittest
import zipfile
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
# The test support, and the end-to-end tests' checks of what a player sees (tests/e2e), which
# hold on Windows too.
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import player  # noqa: E402
import playing  # noqa: E402
import soundserver  # noqa: E402
import winerun  # noqa: E402
from player import gamerun  # noqa: E402
from soundanalysis import recorded_stretches, without_replays  # noqa: E402

ICON = os.path.join(winerun.SOURCE, "dist", "icons", "org.brellicourt.Brellicourt.ico")
UNIT_TESTS = os.path.join(winerun.path("WINDOWS"), "game", "tests", "unit", "unit_tests.exe")
OTHER_SINK = "brellicourt_headphones"


def manifest_of(exe):
    """The application manifest in an executable's resources: resource 1 of RT_MANIFEST."""
    text = subprocess.run(["wrestool", "-x", "--raw", "--type=24", "--name=1", exe],
                          capture_output=True, check=True).stdout
    return ElementTree.fromstring(text)


def version_resource(exe):
    """An executable's VERSIONINFO: (file version, product version) of its fixed part, as
    tuples of four numbers, and its strings ({"ProductVersion": "1.0.0", ...})."""
    info = subprocess.run(["wrestool", "-x", "--raw", "--type=16", exe],
                          capture_output=True, check=True).stdout
    at = info.index(struct.pack("<I", 0xFEEF04BD))
    ms_file, ls_file, ms_product, ls_product = struct.unpack("<IIII", info[at + 8:at + 24])
    fixed = tuple((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
                  for ms, ls in ((ms_file, ls_file), (ms_product, ls_product)))
    # Each string is its key, padding and its value, all UTF-16 ending in a zero.
    text = info[at:].decode("utf-16-le", errors="replace")
    strings = dict(re.findall(r"(FileVersion|ProductVersion)\x00+([^\x00]+)\x00", text))
    return fixed, strings


def execution_levels(manifest):
    return [(e.get("level"), e.get("uiAccess")) for e in manifest.iter(
        "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]


def icon_pixels(size):
    """The ARGB pixels of the ICO's DIB entry of `size`, top row first, as _NET_WM_ICON has
    them."""
    with open(ICON, "rb") as f:
        ico = f.read()
    for i in range(struct.unpack("<H", ico[4:6])[0]):
        width, _, _, _, _, _, _, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        if width == size:
            stride = 4 * size
            pixels = ico[offset + 40:offset + 40 + size * stride]
            rows = [pixels[r * stride:(r + 1) * stride] for r in reversed(range(size))]
            return [a << 24 | r << 16 | g << 8 | b for row in rows
                    for b, g, r, a in zip(row[0::4], row[1::4], row[2::4], row[3::4])]
    raise AssertionError("no %d-pixel entry in %s" % (size, ICON))


def window_icons(window):
    """The window's _NET_WM_ICON: {(width, height): ARGB pixels}."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True, timeout=20).stdout
    if "=" not in out:
        return {}
    values = [int(v) & 0xFFFFFFFF for v in out.split("=", 1)[1].replace(" ", "").split(",")]
    icons, at = {}, 0
    while at + 2 <= len(values):
        w, h = values[at], values[at + 1]
        icons[(w, h)] = values[at + 2:at + 2 + w * h]
        at += 2 + w * h
    return icons


# Wine's relay trace of the calls named, in the game's standard error.
def relayed(*calls):
    return dict(debug="-all,+relay",
                registry=[("HKCU\\Software\\Wine\\Debug", "RelayInclude", ";".join(calls))])


def relay_calls(stderr, call):
    """The arguments of each relayed call to `call` (dll.function), in order."""
    return re.findall(r"Call %s\(([^)]*)\)" % re.escape(call), stderr)


def hold_keys(names, seconds=1.0):
    """Presses the keys one after another and holds them all a while: Wine's DirectInput,
    like the game, looks at the keyboard's state, which a quick combination may never show."""
    for name in names:
        subprocess.run(["xdotool", "keydown", name], check=True)
        time.sleep(0.2)
    time.sleep(seconds)
    for name in reversed(names):
        subprocess.run(["xdotool", "keyup", name], check=True)


def focused_message_box():
    """The game's message box, once shown and given the keyboard's focus, or None: a visible
    window with the game's title that is not its 800-pixel one."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Brellicourt$"],
                           capture_output=True, text=True).stdout
    for window in found.split():
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True,
                              text=True).stdout
        if "Width: 800" not in info and subprocess.run(
                ["xdotool", "windowfocus", "--sync", window], capture_output=True,
                timeout=20).returncode == 0:
            return window
    return None


def close_button(game, window):
    """What the window's close button sends through a desktop: WM_DELETE_WINDOW."""
    from Xlib import X, display, protocol

    conn = display.Display()
    target = conn.create_resource_object("window", int(window))
    protocols = conn.intern_atom("WM_PROTOCOLS")
    delete = conn.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    target.send_event(event, event_mask=X.NoEventMask)
    conn.sync()
    conn.close()


class WindowsReleaseTest(unittest.TestCase):
    """What the zip holds, read without Wine."""

    # Windows' own, present on every Windows: nothing else may be needed beside the game.
    SYSTEM_DLLS = {"avrt.dll", "ddraw.dll", "dinput.dll", "dsound.dll", "gdi32.dll",
                   "kernel32.dll", "msvcrt.dll", "ole32.dll", "user32.dll", "winmm.dll",
                   "comdlg32.dll"}

    def test_the_zip_holds_the_game_its_files_and_an_exe_needing_only_windows_own_dlls(self):
        release = winerun.Release()
        self.addCleanup(release.close)
        self.assertEqual(sorted(os.listdir(release.folder)),
                         ["LICENSE", "README.txt", "allegro.cfg", "ball20.bmp", "beep.wav",
                          "brellicourt.exe", "off.wav", "paddle.bmp"])
        for name in ("ball20.bmp", "beep.wav", "off.wav", "paddle.bmp"):
            with open(os.path.join(release.folder, name), "rb") as a, \
                    open(os.path.join(winerun.SOURCE, "data", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", release.exe],
                                 capture_output=True, text=True, check=True).stdout
        # A windowed program: Explorer opens no console with it.
        self.assertIn("(Windows GUI)", headers)
        dlls = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines()
                if "DLL Name:" in line}
        self.assertEqual(dlls - self.SYSTEM_DLLS, set())
        with open(release.exe, "rb") as f:
            exe = f.read()
        # The version Explorer shows is debian/changelog's.
        for text in ("ProductVersion", winerun.version(), "The Brellicourt developers"):
            self.assertIn(text.encode("utf-16-le"), exe)
        with open(os.path.join(release.folder, "README.txt"), "rb") as f:
            self.assertIn(b"\r\n", f.read())

    def test_the_game_its_installer_and_readme_name_the_changelogs_version(self):
        release = winerun.Release()
        self.addCleanup(release.close)
        version = winerun.version()
        numbers = tuple(int(n) for n in version.split(".")) + (0,)
        for exe in (release.exe, winerun.artefact("setup.exe")):
            with self.subTest(exe=os.path.basename(exe)):
                self.assertEqual(version_resource(exe),
                                 ((numbers, numbers),
                                  {"FileVersion": version, "ProductVersion": version}))
        with open(os.path.join(release.folder, "README.txt")) as f:
            self.assertEqual(f.readline().rstrip(), "Brellicourt %s for Windows" % version)
        with zipfile.ZipFile(winerun.artefact("win64.zip")) as z:
            self.assertEqual({name.split("/")[0] for name in z.namelist()},
                             {"brellicourt-" + version})

    def test_the_exe_declares_itself_for_windows_7_to_11_unaware_of_scale_and_asking_no_rights(
            self):
        release = winerun.Release()
        self.addCleanup(release.close)
        manifest = manifest_of(release.exe)
        self.assertEqual(execution_levels(manifest), [("asInvoker", "false")])
        systems = {e.get("Id") for e in manifest.iter(
            "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        self.assertEqual(systems, {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   # 7
                                   "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   # 8
                                   "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   # 8.1
                                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  # 10, 11
        dpi = {e.tag.split("}")[1]: e.text for e in manifest.iter()
               if e.tag.endswith("}dpiAware") or e.tag.endswith("}dpiAwareness")}
        self.assertEqual(dpi, {"dpiAware": "false", "dpiAwareness": "unaware"})
        controls = [(e.get("name"), e.get("version"))
                    for e in manifest.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
                    if e.get("name", "").endswith("Common-Controls")]
        self.assertEqual(controls, [("Microsoft.Windows.Common-Controls", "6.0.0.0")])

    def test_every_entry_of_the_games_icon_is_8_bit_rgba(self):
        with open(ICON, "rb") as f:
            ico = f.read()
        sizes = []
        for i in range(struct.unpack("<H", ico[4:6])[0]):
            width, _, _, _, _, _, length, offset = struct.unpack(
                "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
            image = ico[offset:offset + length]
            if image[:8] == b"\x89PNG\r\n\x1a\n":
                depth, colour = image[24], image[25]
                self.assertEqual((depth, colour), (8, 6), "PNG entry %d" % i)
            else:
                self.assertEqual(struct.unpack("<H", image[14:16])[0], 32, "DIB entry %d" % i)
            sizes.append(width or 256)
        self.assertEqual(sorted(sizes), [16, 32, 48, 256])


class WindowsGameTest(unittest.TestCase):
    def start(self, **kwargs):
        game = winerun.WineGame(**kwargs)
        self.addCleanup(game.close)
        return game

    def quit_with_esc(self, game):
        run = game.quit_with_esc(timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_unit_tests_pass_under_wine(self):
        prefix = winerun.Prefix()
        self.addCleanup(prefix.close)
        # Its working directory is where DataDir returns to; the corpus is read through Z:.
        # The output names each case skipped there, with its reason.
        run = prefix.run([UNIT_TESTS], timeout=240, cwd=os.path.dirname(UNIT_TESTS))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ]", run.stdout)

    def test_opens_one_800_by_600_window_titled_brellicourt_with_the_games_icon(self):
        game = self.start()
        window = game.wait_window()
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True,
                              text=True).stdout
        self.assertIn('"Brellicourt"', info)
        self.assertIn("Width: 800", info)
        self.assertIn("Height: 600", info)
        self.assertEqual(game.windows(), [window])
        # The icon of the executable's resources, as Allegro's window class loads it.
        icons = window_icons(window)
        self.assertIn((32, 32), icons)
        self.assertEqual(icons[(32, 32)], icon_pixels(32))
        self.quit_with_esc(game)

    def test_picture_shows_black_field_paddles_and_the_ball_where_the_rules_put_it(self):
        game = self.start()
        playing.check_picture(self, game)
        self.quit_with_esc(game)

    def test_keys_move_each_paddle_to_its_limits(self):
        game = self.start()
        playing.check_keys(self, game)
        self.quit_with_esc(game)

    def test_space_serves_the_ball_that_left_play(self):
        game = self.start()
        playing.check_serve(self, game)
        self.quit_with_esc(game)

    def test_the_right_bat_set_to_the_arrow_keys_moves_with_them_and_not_the_keypad(self):
        game = self.start(settings={"keys": "right_up = UP\nright_down = DOWN"})
        game.wait_window()
        game.key_down("KP_Next")
        time.sleep(0.5)
        game.key_up("KP_Next")
        self.assertEqual(player.paddle_top(game.shot(), 1), 275)
        for index, key, limit in [(1, "Down", 549), (1, "Up", 0), (0, "z", 549)]:
            with self.subTest(key=key):
                game.hold_until(key, lambda p: player.paddle_top(p, index) == limit,
                                "paddle %d at y %d" % (index, limit))
        self.quit_with_esc(game)

    def test_the_players_own_file_in_appdata_goes_over_the_one_beside_the_game(self):
        # The file beside the game puts the right bat on the arrow keys; the player's own
        # moves its up key to Page Up.
        game = self.start(settings={"keys": "right_up = UP\nright_down = DOWN"},
                          player_settings="[keys]\r\nright_up = PGUP\r\n")
        game.wait_window()
        game.key_down("Up")
        time.sleep(0.5)
        game.key_up("Up")
        self.assertEqual(player.paddle_top(game.shot(), 1), 275)
        for index, key, limit in [(1, "Down", 549), (1, "Prior", 0)]:
            with self.subTest(key=key):
                game.hold_until(key, lambda p: player.paddle_top(p, index) == limit,
                                "paddle %d at y %d" % (index, limit))
        self.quit_with_esc(game)

    def test_a_value_naming_no_key_is_said_in_a_message_box_and_its_bat_keeps_its_key(self):
        game = self.start(settings={"keys": "left_down = NOSUCHKEY"}, debug="-all,trace+win")
        line = "allegro.cfg: [keys] left_down = NOSUCHKEY names no key; Z is used instead."
        player.wait_for(focused_message_box, "the message box, focused", timeout=30)
        hold_keys(["Return"], seconds=0.3)
        game.wait_window()
        game.hold_until("z", lambda p: player.paddle_top(p, 0) == 549, "paddle 0 at y 549")
        run = self.quit_with_esc(game)
        self.assertIn('set_window_text L"%s\\n"' % line, run.stderr)
        said = [l.rstrip("\r") for l in run.stderr.splitlines() if l.startswith("allegro.cfg:")]
        self.assertEqual(said, [line])

    def sound_server(self):
        """A PulseAudio server of the test's own, which Wine's ALSA driver reaches through
        ALSA's pulse plugin, and a recording of its null sink."""
        server = soundserver.start("pulseaudio", alsa=True)
        if isinstance(server, str):
            self.skipTest(server)
        self.addCleanup(server.stop)
        return server, self.recorder(server)

    def recorder(self, server, sink=soundserver.SINK):
        recorder = soundserver.Recorder(server, sink)
        self.addCleanup(recorder.stop)
        recorder.settle()
        return recorder

    def heard(self, recorder):
        """What `recorder` heard: each sound, its length and its pan."""
        reported = set()

        def heard():
            sounds, replays = without_replays(recorded_stretches(recorder))
            for replay in replays:
                if replay.at not in reported:
                    reported.add(replay.at)
                    print("a replayed piece of the sound before, left out:", replay,
                          file=sys.stderr)
            return sounds
        return heard

    def test_sounds_are_played_and_panned_by_the_balls_place(self):
        # Through the game's own driver, on WASAPI, on its thread of MMCSS's "Pro Audio":
        # Allegro's DirectSound drivers are never started.
        server, recorder = self.sound_server()
        game = self.start(asoundrc=server.asoundrc(), extra_env=server.game_env(),
                          **relayed("avrt.AvSetMmThreadCharacteristicsW",
                                    "dsound.DirectSoundCreate", "dsound.DirectSoundCreate8"))
        playing.check_sounds(self, game, self.heard(recorder))
        run = self.quit_with_esc(game)
        self.assertEqual(len(relay_calls(run.stderr, "avrt.AvSetMmThreadCharacteristicsW")), 1)
        self.assertIn('L"Pro Audio"', run.stderr)
        self.assertEqual(relay_calls(run.stderr, "dsound.DirectSoundCreate"), [])
        self.assertEqual(relay_calls(run.stderr, "dsound.DirectSoundCreate8"), [])

    def test_the_sound_device_going_mid_game_leaves_it_playing_and_its_sounds_come_back(self):
        server, recorder = self.sound_server()
        game = self.start(asoundrc=server.asoundrc(), extra_env=server.game_env())
        heard = self.heard(recorder)
        player.wait_for(lambda: heard() or None, "the first ball's bounce", timeout=20)
        recorder.stop()
        # The device's server goes, and the game plays on without it.
        server.kill()
        playing.check_keys(self, game)
        server.begin()
        recorder = self.recorder(server)
        heard = self.heard(recorder)
        game.key_down("space")
        self.addCleanup(game.key_up, "space")
        sounds = player.wait_for(lambda: heard() or None, "a sound on the new server",
                                 timeout=30)
        game.key_up("space")
        self.assertGreater(sounds[0].frames, 0)
        self.quit_with_esc(game)

    def test_through_wines_pulseaudio_driver_a_new_default_output_and_a_sink_gone_get_the_sounds(
            self):
        server = soundserver.start("pulseaudio")
        if isinstance(server, str):
            self.skipTest(server)
        self.addCleanup(server.stop)
        game = self.start(extra_env=server.game_env(),
                          registry=[("HKCU\\Software\\Wine\\Drivers", "Audio", "pulse")])
        game.wait_window()
        game.key_down("space")
        self.addCleanup(game.key_up, "space")
        # Headphones plugged in: the new default output.
        headphones = server.add_default_sink(OTHER_SINK)
        heard = self.heard(self.recorder(server, OTHER_SINK))
        sounds = player.wait_for(lambda: heard() or None, "a sound on the new default output",
                                 timeout=30)
        # As loud as the game's own samples (some 20 000 of 32 767 at the loudest), not clipped:
        # Wine's engine mixes in float, which the game's 16-bit sound is scaled into.
        self.assertLess(max(sounds[0].left, sounds[0].right), 30000, sounds[0])
        self.assertGreater(max(sounds[0].left, sounds[0].right), 5000, sounds[0])
        # Unplugged again: its sink goes, and the first output is the default once more.
        server.remove_sink(headphones)
        heard = self.heard(self.recorder(server))
        player.wait_for(lambda: heard() or None, "a sound on the first output again",
                        timeout=30)
        game.key_up("space")
        self.quit_with_esc(game)

    def test_a_1_ms_timer_period_is_asked_for_at_start_and_given_back_at_the_end(self):
        for name, end in (("Esc", lambda game, window: hold_keys(["Escape"])),
                          ("the close button", close_button)):
            with self.subTest(way=name):
                game = self.start(**relayed("winmm.timeBeginPeriod", "winmm.timeEndPeriod"))
                end(game, game.wait_window())
                run = game.finish(timeout=30)
                self.assertEqual(run.returncode, 0, run.stderr)
                calls = re.findall(r"Call winmm\.(time\w+Period)\(([^)]*)\)", run.stderr)
                self.assertEqual(calls, [("timeBeginPeriod", "00000001"),
                                         ("timeEndPeriod", "00000001")])

    def test_every_way_windows_asks_it_to_end_ends_it_with_status_0(self):
        ways = [
            ("Esc", lambda game, window: hold_keys(["Escape"])),
            ("the close button", close_button),
            ("Alt+F4", lambda game, window: hold_keys(["Alt_L", "F4"])),
            ("Ctrl+Alt+End", lambda game, window: hold_keys(["Control_L", "Alt_L", "End"])),
            ("taskkill", lambda game, window: game.prefix.run(["taskkill", "/im",
                                                               "brellicourt.exe"])),
            ("the session's end", lambda game, window: game.prefix.run(["wineboot",
                                                                        "--end-session"])),
        ]
        for name, end in ways:
            with self.subTest(way=name):
                game = self.start()
                window = game.wait_window()
                end(game, window)
                run = game.finish(timeout=30)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, "")

    def test_without_images_it_starts_and_says_so_ball_first(self):
        game = self.start(files=("beep.wav", "off.wav"))
        game.wait_window()
        run = self.quit_with_esc(game)
        # Lines in Windows' text form, as a redirected standard output has them there.
        self.assertEqual(run.stdout, "Error loading ball, creating ball...\r\n"
                         "Error loading paddle.bmp, creating image...\r\n"
                         "Error loading paddle.bmp, creating image...\r\n")

    def test_without_beep_wav_it_shows_its_message_box_and_exits_1(self):
        # Wine's window trace names the text each window is given: the message box's too.
        game = self.start(files=("paddle.bmp", "ball20.bmp", "off.wav"),
                          debug="-all,trace+win")
        player.wait_for(focused_message_box, "the message box, focused", timeout=30)
        hold_keys(["Return"], seconds=0.3)
        run = game.finish(timeout=30)
        self.assertEqual(run.returncode, 1)
        self.assertIn('set_window_text L"Error loading beep.wav.\\nbeep.wav: cannot open it: '
                      'No such file or directory"', run.stderr)


class WindowsInstallerTest(unittest.TestCase):
    """The installer and its uninstaller, silently, in a prefix of the test's own, each way:
    for everyone (the default of an administrator's account, which Wine's user has) and for
    the player alone."""

    UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
    FILES = ["LICENSE", "README.txt", "allegro.cfg", "ball20.bmp", "beep.wav",
             "brellicourt.exe", "off.wav", "paddle.bmp", "uninstall.exe"]
    # (mode, the installer's switches, its folder, its Start menu's, its registry root)
    MODES = [
        ("for everyone", [], "%ProgramFiles%\\Brellicourt", "%ProgramData%\\Microsoft\\Windows"
         "\\Start Menu\\Programs", "HKLM"),
        ("for everyone, asked for", ["/AllUsers"], "%ProgramFiles%\\Brellicourt",
         "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs", "HKLM"),
        ("for me", ["/CurrentUser"], "%LOCALAPPDATA%\\Programs\\Brellicourt",
         "%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs", "HKCU"),
    ]

    def use_prefix(self):
        self.prefix = winerun.Prefix()
        self.addCleanup(self.prefix.close)

    def setUp(self):
        self.use_prefix()
        self.folder = self.unix_path("%ProgramFiles%\\Brellicourt")

    def unix_path(self, windows_path):
        """Where a path of drive C:, its variables expanded by Windows, is in the prefix."""
        expanded = self.prefix.run(["cmd", "/c", "echo " + windows_path]).stdout.strip()
        self.assertTrue(expanded.startswith("C:\\"), expanded)
        return self.prefix.drive_c(*expanded[3:].split("\\"))

    def tree(self):
        """Every path of drive C: and both registry roots' uninstall entries."""
        paths = set()
        for top, dirs, files in os.walk(self.prefix.drive_c()):
            paths.update(os.path.join(top, name) for name in dirs + files)
        keys = [self.prefix.run(["reg", "query", root + "\\" + self.UNINSTALL]).stdout
                for root in ("HKLM", "HKCU")]
        return paths, keys

    def install(self, *args):
        run = self.prefix.run([winerun.artefact("setup.exe"), "/S"] + list(args), timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)

    def uninstall(self):
        # The uninstaller copies itself away and runs from there: the prefix's wineserver
        # outlives every process of the prefix, so waiting for it waits for the uninstall.
        run = self.prefix.run([os.path.join(self.folder, "uninstall.exe"), "/S"], timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        subprocess.run([winerun.WINESERVER, "-w"], env=winerun.wine_environ(self.prefix.path),
                       timeout=300, check=True)

    def test_installs_the_game_with_its_entries_and_uninstalls_leaving_nothing(self):
        release = winerun.Release()
        self.addCleanup(release.close)
        for mode, switches, folder, menu, root in self.MODES:
            with self.subTest(mode=mode):
                self.use_prefix()
                self.folder = self.unix_path(folder)
                windows_folder = self.prefix.run(["cmd", "/c", "echo " + folder]).stdout.strip()
                before = self.tree()
                self.install(*switches)
                self.assertEqual(sorted(os.listdir(self.folder)), self.FILES)
                self.assertTrue(os.path.isfile(os.path.join(self.unix_path(menu),
                                                            "Brellicourt.lnk")))
                entry = self.prefix.run(["reg", "query", root + "\\" + self.UNINSTALL +
                                         "\\Brellicourt"]).stdout
                for value in ("DisplayName    REG_SZ    Brellicourt",
                              "DisplayVersion    REG_SZ    " + winerun.version(),
                              "QuietUninstallString    REG_SZ    \"%s\\uninstall.exe\" /S"
                              % windows_folder):
                    self.assertIn(value, entry)
                # What it installed is the zip's game, byte for byte.
                for name in self.FILES[:-1]:
                    with open(os.path.join(self.folder, name), "rb") as a, \
                            open(os.path.join(release.folder, name), "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)
                self.uninstall()
                after = self.tree()
                # All that is left is the uninstaller's own copy in the user's temporary
                # folder, from which NSIS's uninstallers run so that they can delete
                # themselves.
                temp = self.unix_path("%TEMP%")
                left = [os.path.relpath(p, temp) for p in after[0] - before[0]]
                self.assertEqual(sorted(p for p in left if not p.startswith("~nsu")), [], left)
                self.assertEqual(sorted(before[0] - after[0]), [])
                self.assertEqual(after[1], before[1])

    def test_the_installer_asks_a_standard_account_for_no_rights_it_lacks(self):
        # Not "requireAdministrator": a standard account runs it as it is, and installs for
        # the player alone; an administrator's account is asked once.
        self.assertEqual(execution_levels(manifest_of(winerun.artefact("setup.exe"))),
                         [("highestAvailable", "false")])

    def test_uninstalling_keeps_a_folder_that_was_there_before_and_what_else_is_in_it(self):
        folder = self.prefix.drive_c("Games")
        os.makedirs(folder)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("a player's own file\n")
        self.folder = folder
        self.install("/D=C:\\Games")
        self.assertIn("brellicourt.exe", os.listdir(folder))
        self.uninstall()
        self.assertEqual(os.listdir(folder), ["notes.txt"])


if __name__ == "__main__":
    gamerun.main(globals(), [])
