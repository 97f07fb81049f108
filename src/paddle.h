// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_PADDLE_H
#define BRELLICOURT_PADDLE_H

#include <cstdint>

struct BITMAP;

// A player's bat: a whole-pixel position and the picture drawn there. Its size is its image's
// size, so whatever "paddle.bmp" holds is also the rectangle the rules work with. The paddle
// knows nothing of keys or screen limits; the game tick keeps it on the field.
//
// Construct only after the graphics mode is set: the image is loaded or generated at the
// current colour depth. Never copied, since a copy would share (and destroy twice) the image.
class Paddle {
public:
    Paddle();
    ~Paddle();
    Paddle(const Paddle&) = delete;
    Paddle& operator=(const Paddle&) = delete;

    void setX(int newX) { x = newX; }
    void setY(int newY) { y = newY; }
    int getX() const { return x; }
    int getY() const { return y; }
    int getWidth() const;
    int getHeight() const;

    // Draws the image as a masked sprite with its top-left corner at (x, y).
    void draw(BITMAP* dest) const;

private:
    int32_t x;
    int32_t y;
    BITMAP* image;
};

#endif
