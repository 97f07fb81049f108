// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_BALL_H
#define BRELLICOURT_BALL_H

struct BITMAP;

// The one ball: position and velocity in single precision, an in-play flag and its image.
// The ball applies no rule of its own; neither move nor draw looks at the in-play flag.
//
// Construct only after the graphics mode is set. A new ball is in play at (10, 10) moving by
// (3, 3) per tick. Never copied, since a copy would share (and destroy twice) the image.
class Ball {
public:
    Ball();
    ~Ball();
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;

    void setX(float newX) { x = newX; }
    void setY(float newY) { y = newY; }
    float getX() const { return x; }
    float getY() const { return y; }
    float getDX() const { return dx; }
    float getDY() const { return dy; }
    void setDX(float newDX) { dx = newDX; }
    void setDY(float newDY) { dy = newDY; }
    void setActive(bool newActive) { active = newActive; }
    bool isActive() const { return active; }
    int getWidth() const;
    int getHeight() const;

    // Adds the velocity to the position once, x first, each sum stored as a float.
    void move() {
        x = x + dx;
        y = y + dy;
    }

    // Draws the image as a masked sprite at the position truncated toward zero, the same
    // whole-pixel position the contact test uses.
    void draw(BITMAP* dest) const;

private:
    float x;
    float dx;
    float y;
    float dy;
    bool active;
    BITMAP* image;
};

#endif
