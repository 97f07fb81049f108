# SPDX-License-Identifier: MIT
"""Takes the README's screenshot of the running game: the ball in flight, the right paddle
moved up a little. Usage: screenshot.py GAME DATA_DIR OUT.png (under an X server)."""

import os
import subprocess
import sys

# The tests' player drives the game here too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from player import Game, ball_box, paddle_top  # noqa: E402


def main(game_binary, data_dir, out):
    game = Game(game_binary, data_dir)
    try:
        game.wait_window()
        game.hold_until("KP_6", lambda p: paddle_top(p, 1) <= 200, "the right paddle moving up")
        game.wait_picture(lambda p: (ball_box(p) or (0,))[0] >= 300, "the ball mid-field")
        subprocess.run(["import", "-window", game.window, out], check=True)
        game.quit_with_esc()
    finally:
        game.close()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*(os.path.abspath(a) for a in sys.argv[1:]))
