// SPDX-License-Identifier: MIT
#include "paddle.h"

#include <allegro.h>
#include <cstdio>

#include "datafiles.h"

// x and y start at 0 only so that nothing is ever read uninitialised; main places both paddles
// right after constructing them.
Paddle::Paddle() : x(0), y(0), image(loadBitmapFile("paddle.bmp")) {
    if (image)
        return;
    std::puts("Error loading paddle.bmp, creating image...");
    std::fflush(stdout);
    image = create_bitmap(10, 50);
    // Without even a 10 x 50 bitmap the paddle stays usable with size 0 x 0 and draws nothing.
    if (image)
        clear_to_color(image, makecol(0, 0, 255));
}

Paddle::~Paddle() { destroy_bitmap(image); }

int Paddle::getWidth() const { return image ? image->w : 0; }

int Paddle::getHeight() const { return image ? image->h : 0; }

void Paddle::draw(BITMAP* dest) const {
    if (image)
        draw_sprite(dest, image, x, y);
}
