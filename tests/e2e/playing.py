# SPDX-License-Identifier: MIT
"""What a player sees of the game, checked alike for each platform's build (test_game.py on
Linux, tests/windows/test_wine.py under Wine, test_wayland.py under Wayland compositors): the
window's icons, the picture where the rules put the ball, the
keys of both paddles, the serve, and the sounds with their pan. Each check takes the test case
and a game just started, and leaves the game running."""

import subprocess

import player
import rules
from player import ball_box, paddle_top


def first_ball_positions():
    """Every whole-pixel place of the first ball until it leaves play, paddles untouched:
    {place: the tick it is there}."""
    model = rules.Model()
    seen = {}
    tick = 0
    while model.active:
        seen.setdefault(model.position(), tick)
        model.tick()
        tick += 1
    return seen


def served_positions(serves=4):
    """Every place of the balls served, one after another with the space bar held, once the
    first one has left play at the right: a slow screenshot may miss the first serve.
    {place: the tick of its serve it is there}."""
    model = rules.Model()
    while model.active:
        model.tick()
    seen = {}
    for _ in range(serves):
        model.tick(space=True)
        tick = 0
        while model.active:
            seen.setdefault(model.position(), tick)
            model.tick()
            tick += 1
    return seen


def whole_ball_in(places):
    """The check that the whole ball is drawn at one of `places`, which a give-up names
    (player.describe)."""
    def check(picture):
        box = ball_box(picture)
        return box and box[2] - box[0] == 20 and box[3] - box[1] == 20 and \
            (box[0], box[1]) in places
    check.places = places
    return check


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def check_icons(test, window, hicolor):
    """The window's _NET_WM_ICON holds the desktop icons in `hicolor` at every size, pixel for
    pixel as ImageMagick reads them (give or take one in a channel, from 16 bits to 8)."""
    icons = player.window_icons(window)
    test.assertEqual(sorted(icons), list(ICON_SIZES))
    for size in ICON_SIZES:
        png = "%s/%dx%d/apps/org.brellicourt.Brellicourt.png" % (hicolor, size, size)
        rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True).stdout
        differing = 0
        for i, argb in enumerate(icons[size]):
            got = (argb >> 16 & 255, argb >> 8 & 255, argb & 255, argb >> 24 & 255)
            if any(abs(a - b) > 1 for a, b in zip(got, rgba[4 * i:4 * i + 4])):
                differing += 1
        with test.subTest(size=size):
            test.assertEqual((len(icons[size]), differing), (size * size, 0))


def check_picture(test, game):
    game.wait_window()
    try:
        picture = game.wait_picture(whole_ball_in(first_ball_positions()),
                                    "the first ball on its path", timeout=3.0)
    except AssertionError:
        # On a slow machine the first ball may be gone before it is caught: serve again.
        picture = game.hold_until("space", whole_ball_in(served_positions()),
                                  "a served ball on its path")
    paddles = [picture.box(player.is_blue, x, 0, x + 9, 599) for x in (50, 739)]
    test.assertEqual(paddles, [(50, 275, 59, 324), (739, 275, 748, 324)])
    # Nothing else is drawn: every other pixel is black.
    test.assertEqual(picture.count_outside(paddles + [ball_box(picture)]), 0)


def check_keys(test, game):
    game.wait_window()
    # The right paddle's keys are sent by both of their names, so the game is seen to read
    # the keypad keys themselves whatever NumLock would make of them.
    holds = [
        (0, "z", 549), (0, "a", 0),
        (1, "KP_3", 549), (1, "KP_6", 0), (1, "KP_Next", 549), (1, "KP_Right", 0),
    ]
    for index, key, limit in holds:
        with test.subTest(key=key):
            game.hold_until(key, lambda p: paddle_top(p, index) == limit,
                            "paddle %d at y %d" % (index, limit))
    picture = game.shot()
    test.assertEqual(paddle_top(picture, 0), 0)
    test.assertEqual(paddle_top(picture, 1), 0)


def check_serve(test, game):
    game.wait_window()
    game.wait_picture(lambda p: ball_box(p) is None, "the first ball leaving play")
    # Out of play it stays out: the ball is not drawn until it is served.
    test.assertIsNone(ball_box(game.shot()))
    game.hold_until("space", whole_ball_in(served_positions()),
                    "the served ball on its path from the left paddle")


def check_sounds(test, game, heard):
    """A bounce and an out of the first ball, then a served ball's bounce near the left, as
    `heard()` finds them in the sound the game made."""
    game.wait_window()
    # The left paddle goes to the top, so the ball it serves next bounces off the top edge
    # close to the left.
    game.key_down("a")
    test.addCleanup(game.key_up, "a")

    last = []

    def at_least(count):
        last[:] = heard()
        return list(last) if len(last) >= count else None

    def so_far():
        return "%d sounds heard%s" % (len(last), ": %s" % last if last else "")

    # The first ball bounces off the bottom right of centre, then leaves at the right.
    bounce, out = player.wait_for(lambda: at_least(2), "a bounce and an out in the sound",
                                  timeout=20, seen=so_far)[:2]
    test.assertGreater(bounce.right, bounce.left)
    test.assertGreater(out.right, 4 * max(out.left, 1))
    test.assertGreater(out.frames, 3 * bounce.frames, "off.wav is the longer sound")
    game.hold_until("space", lambda p: ball_box(p) is not None, "the serve")
    third = player.wait_for(lambda: at_least(3), "the served ball's bounce in the sound",
                            timeout=20, seen=so_far)[2]
    test.assertGreater(third.left, 2 * third.right)
    return [bounce, out, third]
