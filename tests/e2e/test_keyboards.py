# SPDX-License-Identifier: MIT
"""The bats' keys on a player's keyboard: the keys at the US places move them whatever the
layout prints on them (US, German, French, Dvorak), also after a layout switched while the
game runs; a player's own [xkeymap] goes before the places; the [keys] section of allegro.cfg
moves a bat to other keys (a laptop's arrow keys), the player's own file in ~/.config over the
shipped one key by key, and a value naming no key is said once and leaves the default. Each
case's X server has its layout set by setxkbmap, and the keys are pressed by their keycodes
through XTEST, as a keyboard sends them."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import gamerun  # noqa: E402
from player import Game, paddle_top  # noqa: E402

GAME = DATA = None

LAYOUTS = [("us",), ("de",), ("fr",), ("us", "dvorak")]
# Where each bat ends when a key is held: (bat, the key's XKB place, the bat's top row).
US_PLACES = [(0, "AB01", 549), (0, "AC01", 0), (1, "KP3", 549), (1, "KP6", 0)]


def set_layout(*layout):
    subprocess.run(["setxkbmap"] + list(layout), check=True, timeout=20)


def keycodes():
    """The X server's keycodes by their XKB place names, as its keymap has them now."""
    out = subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True,
                         text=True, timeout=20, check=True).stdout
    return {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+);", out)}


def setting_lines(run):
    """What the game said of its settings on standard error, among what ALSA says there of a
    machine without a sound card."""
    return [line for line in run.stderr.splitlines() if line.startswith("allegro.cfg:")]


class PlaceKeyboard:
    """Keys by their place on the keyboard (XKB's names: "AC01" is where a US keyboard has
    A), pressed by keycode through XTEST whatever symbols the layout gives them."""

    def __init__(self):
        from Xlib import display

        self.conn = display.Display()
        self.codes = keycodes()

    def shown(self, window):
        pass

    def send(self, kind, place):
        from Xlib.ext import xtest

        xtest.fake_input(self.conn, kind, self.codes[place])
        self.conn.sync()

    def down(self, place):
        from Xlib import X

        self.send(X.KeyPress, place)

    def up(self, place):
        from Xlib import X

        self.send(X.KeyRelease, place)

    def close(self):
        self.conn.close()


class KeyboardTest(unittest.TestCase):
    def start(self, layout=("us",), settings=None, player_settings=None):
        set_layout(*layout)
        keyboard = PlaceKeyboard()
        self.addCleanup(keyboard.close)
        game = Game(GAME, DATA, keyboard=keyboard, settings=settings,
                    player_settings=player_settings)
        self.addCleanup(game.close)
        game.wait_window()
        return game

    def quit_with_esc(self, game):
        """Esc by its place too: the top left key."""
        game.key_down("ESC")
        try:
            run = game.finish()
        finally:
            game.key_up("ESC")
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def check_holds(self, game, holds):
        for index, place, limit in holds:
            with self.subTest(place=place):
                game.hold_until(place, lambda p: paddle_top(p, index) == limit,
                                "paddle %d at y %d with %s held" % (index, limit, place))

    def check_still(self, game, index, place):
        """Holding the key for half a second (60 ticks) leaves the bat where it is."""
        before = paddle_top(game.shot(), index)
        game.key_down(place)
        try:
            time.sleep(0.5)
            after = paddle_top(game.shot(), index)
        finally:
            game.key_up(place)
        self.assertEqual(after, before, "paddle %d moved with %s held" % (index, place))

    def test_the_keys_at_the_us_places_move_the_bats_and_esc_quits_on_every_layout(self):
        for layout in LAYOUTS:
            with self.subTest(layout=" ".join(layout)):
                game = self.start(layout)
                self.check_holds(game, US_PLACES)
                self.quit_with_esc(game)

    def test_on_a_german_layout_the_key_labelled_z_leaves_the_left_bat_alone(self):
        game = self.start(("de",))
        # AD06 is where a German keyboard prints Z, a US one Y; AB01 (Y there) is the bat's.
        self.check_still(game, 0, "AD06")
        self.check_holds(game, [(0, "AB01", 549)])
        self.quit_with_esc(game)

    def test_a_layout_switched_while_it_runs_changes_nothing(self):
        game = self.start(("us",))
        set_layout("fr")
        self.check_holds(game, US_PLACES)
        self.check_still(game, 0, "AD01")  # where a French keyboard prints A
        self.quit_with_esc(game)

    def test_a_players_own_xkeymap_goes_before_the_places(self):
        # Allegro's own setting, by keycode: the US A place made Z, so it moves the bat down.
        code = keycodes()["AC01"]
        game = self.start(settings={"xkeymap": "keycode%d = 26" % code})
        self.check_holds(game, [(0, "AC01", 549), (0, "AB01", 549)])
        self.quit_with_esc(game)

    def test_the_right_bat_set_to_the_arrow_keys_moves_with_them_and_not_the_keypad(self):
        game = self.start(settings={"keys": "right_up = UP\nright_down = DOWN"})
        self.check_still(game, 1, "KP3")
        self.check_holds(game, [(1, "DOWN", 549), (1, "UP", 0), (0, "AB01", 549)])
        run = self.quit_with_esc(game)
        self.assertEqual(setting_lines(run), [])

    def test_a_value_naming_no_key_is_said_once_and_its_bat_keeps_its_key(self):
        game = self.start(settings={"keys": "left_down = NOSUCHKEY\nright_up = key_up"})
        # The names are Allegro's in any case, with KEY_ or without; the bad one leaves Z.
        self.check_holds(game, [(0, "AB01", 549), (1, "UP", 0)])
        run = self.quit_with_esc(game)
        self.assertEqual(setting_lines(run), ["allegro.cfg: [keys] left_down = NOSUCHKEY names "
                                              "no key; Z is used instead."])
        self.assertEqual(run.messages, "")

    def test_the_players_own_file_sets_the_keys_over_the_shipped_files_commented_lines(self):
        # The player's file in HOME's .config, the shipped file beside the game as it comes.
        own = "[keys]\nright_up = UP\nright_down = DOWN\n"
        game = self.start(player_settings=own)
        self.check_still(game, 1, "KP3")
        self.check_holds(game, [(1, "DOWN", 549), (1, "UP", 0)])
        run = self.quit_with_esc(game)
        self.assertEqual(setting_lines(run), [])
        self.assertEqual(game.box.read("home/.config/brellicourt/allegro.cfg"), own)

    def test_the_players_file_goes_over_the_shipped_one_key_by_key_and_a_bad_value_is_said(self):
        # The shipped file puts the right bat on the arrow keys; the player's own moves its
        # up key and names no key for the left bat's down key.
        game = self.start(settings={"keys": "right_up = UP\nright_down = DOWN"},
                          player_settings="[keys]\nright_up = PGUP\nleft_down = NOSUCHKEY\n")
        self.check_still(game, 1, "UP")
        self.check_holds(game, [(1, "DOWN", 549), (1, "PGUP", 0), (0, "AB01", 549)])
        run = self.quit_with_esc(game)
        self.assertEqual(setting_lines(run), ["allegro.cfg: [keys] left_down = NOSUCHKEY names "
                                              "no key; Z is used instead."])
        self.assertEqual(run.messages, "")


if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA"))
