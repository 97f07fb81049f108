// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_DISPLAYEXCHANGE_H
#define BRELLICOURT_DISPLAYEXCHANGE_H

// Sends the frame just drawn to the display and takes in the keys pressed meanwhile. Allegro's
// X11 port does both only from its background thread, every 10 ms, so a key pressed waited up
// to 10 ms before a tick could see it and the frame that showed it up to 10 ms more before it
// reached the screen. Called by main after every frame. (Windows: nothing; DirectInput's
// thread takes each key as it comes, and a blit reaches the window as it is made.)
void exchangeWithDisplay();

#endif
