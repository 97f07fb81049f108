# SPDX-License-Identifier: MIT
"""The real game in a Wayland session, through the compositor's Xwayland, as most players of
Debian's default desktop meet it: under sway and under mutter, each headless and of the case's
own (tests/support/compositor.py), in a private /tmp and network (tools/with-private-tmp.sh).
Its window, icons, picture, keys and serve are as on X11; Esc and the compositor's close
request end it with 0, the compositor's crash with 1 and the one line."""

import os
import sys
import unittest

# The test support (the sandbox, the player, the compositors) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import compositor  # noqa: E402
import gamerun  # noqa: E402
import playing  # noqa: E402
from player import Game  # noqa: E402

GAME = DATA = None
HICOLOR = os.path.join(gamerun.SOURCE, "dist", "icons", "hicolor")
CONNECTION_LOST = "Lost the connection to the X display; the game ends."


class Cases:
    """The cases of every compositor; the classes below name theirs."""

    kind = None

    def setUp(self):
        kind, needs = compositor.COMPOSITORS[self.kind]
        why = compositor.missing(*needs)
        if why:
            self.skipTest(why)
        self.compositor = kind()
        self.addCleanup(self.compositor.stop)
        display = self.compositor.as_display()
        display.__enter__()
        self.addCleanup(display.__exit__, None, None, None)

    def start(self):
        game = Game(GAME, DATA, extra_env=self.compositor.x_env,
                    keyboard=self.compositor.keyboard())
        self.addCleanup(game.close)
        return game

    def quit_with_esc(self, game):
        run = game.quit_with_esc()
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_opens_one_800_by_600_window_with_its_title_class_and_icons(self):
        from Xlib import display

        game = self.start()
        window = game.wait_window()
        conn = display.Display()
        self.addCleanup(conn.close)
        top = conn.create_resource_object("window", int(window))
        geometry = top.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (800, 600))
        self.assertEqual(top.get_wm_name(), "Brellicourt")
        self.assertEqual(top.get_wm_class(), ("brellicourt", "Brellicourt"))
        playing.check_icons(self, window, HICOLOR)
        self.assertEqual(game.windows(), [window])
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

    def test_esc_ends_the_game_with_status_0(self):
        game = self.start()
        game.wait_window()
        self.quit_with_esc(game)

    def test_the_compositors_close_request_ends_it_with_status_0_and_the_window_goes(self):
        game = self.start()
        window = game.wait_window()
        self.compositor.close_request(window)
        run = game.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(game.windows(), [])

    def test_the_compositor_killed_ends_it_with_status_1_and_the_one_line(self):
        game = self.start()
        game.wait_window()
        self.compositor.kill()
        run = game.finish()
        # 1, not a signal's status: the game ended itself, and dumped no core.
        self.assertEqual(run.returncode, 1, run.stderr)
        said = [line for line in run.stderr.splitlines() if line.startswith("Lost ")]
        self.assertEqual(said, [CONNECTION_LOST], run.stderr)
        self.assertEqual([n for n in os.listdir(game.box.cwd) if n.startswith("core")], [])


class SwayTest(Cases, unittest.TestCase):
    kind = "sway"


class MutterTest(Cases, unittest.TestCase):
    kind = "mutter"


if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA"), display=False)
