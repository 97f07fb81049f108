// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_DISPLAYEXCHANGE_H
#define BRELLICOURT_DISPLAYEXCHANGE_H

// Sends each frame to the display as soon as it is drawn and takes in each key as soon as it
// is pressed. Allegro's X11 port does both only from its background thread, every 10 ms, so a
// key pressed waited up to 10 ms before a tick could see it and the frame that showed it up
// to 10 ms more before it reached the screen. On Linux a thread of the game's own does the
// same exchange when the X connection has something to read and at least every millisecond,
// off the main thread, which so never waits on the server for it and allocates nothing for
// its replies. Called by main after allegro_init, which opens the display, once the main
// thread's own calls on the connection are made (Allegro's XLOCK counts its holders outside
// its lock); the thread ends at exit, before Allegro's own shutdown closes the display.
// (Windows: nothing; DirectInput's thread takes each key as it comes, and a blit reaches the
// window as it is made.)
void startDisplayExchange();

#endif
