// SPDX-License-Identifier: MIT
#include "ball.h"

#include <allegro.h>
#include <cstdio>

#include "datafiles.h"

Ball::Ball() : x(10.0f), dx(3.0f), y(10.0f), dy(3.0f), active(true), image(nullptr) {
    image = loadBitmapFile("ball20.bmp");
    if (image)
        return;
    std::puts("Error loading ball, creating ball...");
    std::fflush(stdout);
    image = create_bitmap(21, 21);
    // Without even a 21 x 21 bitmap the ball stays usable with size 0 x 0 and draws nothing.
    if (!image)
        return;
    clear_to_color(image, makecol(255, 0, 255));
    // The disc reaches column and row 21, one beyond the image: Allegro clips it, so column 0
    // and row 0 stay magenta and the green lies in columns and rows 1 to 20.
    circlefill(image, 11, 11, 10, makecol(0, 255, 0));
}

Ball::~Ball() { destroy_bitmap(image); }

int Ball::getWidth() const { return image ? image->w : 0; }

int Ball::getHeight() const { return image ? image->h : 0; }

void Ball::draw(BITMAP* dest) const {
    // The casts truncate toward zero (-0.5 draws at column 0), exactly as the contact test does.
    if (image)
        draw_sprite(dest, image, static_cast<int>(x), static_cast<int>(y));
}
