# SPDX-License-Identifier: MIT
"""An independent model of the ball's flight, for the end-to-end tests to say where the ball
must be seen: the ball's motion, the four edges, the serve and the paddle contacts, with the
game's sizes (800 x 600 screen, 21 x 21 ball, 10 x 50 paddles at x 50 and 739)."""

W, H, BALL, PW, PH = 800, 600, 21, 10, 50


def contact(bx, by, px, py):
    left, top = int(bx), int(by)
    right, bottom = left + BALL, top + BALL
    if py > bottom or top > py + PH or px > right or left > px + PW:
        return 0
    if top < py:
        return 1
    if bottom > py + PH:
        return 2
    return 3


class Model:
    """The ball in play at (10, 10) moving (3, 3); paddles at the given heights, still."""

    def __init__(self, left_y=275, right_y=275):
        self.x, self.y, self.dx, self.dy, self.active = 10.0, 10.0, 3.0, 3.0, True
        self.paddles = [(50, left_y), (739, right_y)]
        self.events = []  # (tick, what, pan)
        self.ticks = 0

    def tick(self, space=False):
        self.ticks += 1
        sx, sy = self.x, self.y
        pan = int(sx / 3)
        if space and not self.active:
            self.active = True
            px, py = self.paddles[0] if self.x > W // 2 else self.paddles[1]
            if self.x > W // 2:
                self.dx, self.x = 3.0, float(px + PW)
            else:
                self.dx, self.x = -3.0, float(px - 1 - BALL)
            self.y = float(PH // 2 - BALL // 2 + py)
        if not self.active:
            return
        self.move()
        if sx >= W - BALL or sx <= 0:
            self.x = float(W - 1 - BALL) if sx >= W - BALL else 1.0
            self.active = False
            self.events.append((self.ticks, "off", pan))
            return
        if sy >= H - 1 - BALL or sy <= 0:
            self.dy = -self.dy
            self.y = float(H - 1 - BALL) if sy >= H - 1 - BALL else 0.0
            self.events.append((self.ticks, "edge", pan))
            self.move()
        for (px, py), away in zip(self.paddles, (3.0, -3.0)):
            code = contact(self.x, self.y, px, py)
            if code:
                self.dx = away
                self.dy = {1: -3.0, 2: 3.0}.get(code, self.dy)
                self.move()
                self.events.append((self.ticks, "paddle", pan))

    def move(self):
        self.x += self.dx
        self.y += self.dy

    def position(self):
        return (int(self.x), int(self.y)) if self.active else None
