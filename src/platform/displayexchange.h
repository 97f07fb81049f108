// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_DISPLAYEXCHANGE_H
#define BRELLICOURT_DISPLAYEXCHANGE_H

// Sends each frame to the display as soon as it is drawn and takes in each key as soon as it
// is pressed. Allegro's X11 port does both only from its background thread, every 10 ms, so a
// key pressed waited up to 10 ms before a tick could see it and the frame that showed it up
// to 10 ms more before it reached the screen. On Linux a thread of the game's own does the
// same exchange off the main thread, which so never waits on the server for it and allocates
// nothing for its replies; it sleeps until the X connection has something to read or a new
// frame is drawn, and no clock wakes it. Called by main after allegro_init, which opens the
// display, once the main thread's own calls on the connection are made (Allegro's XLOCK
// counts its holders outside its lock); the thread ends at exit, before Allegro's own
// shutdown closes the display. (Windows: nothing; DirectInput's thread takes each key as it
// comes, and a blit reaches the window as it is made.)
void startDisplayExchange();

// Called by main after each frame that shows something new (the first, and each after a
// tick): the exchange sends it at once. The frames between two ticks repeat the picture and
// go with the next new one, so an idle screen wakes the exchange 120 times a second, not at
// the rate the loop draws. Never blocks.
void sendFrame();

#endif
