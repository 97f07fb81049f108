// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_DISPLAYLOSS_H
#define BRELLICOURT_DISPLAYLOSS_H

// When the X connection breaks (the server gone, the client killed by a window manager's
// force quit) or the server refuses a request (the window destroyed by another client), Xlib
// calls its error handlers on whichever thread met the error, Allegro's window thread or the
// main thread in the middle of a blit. Xlib's own handlers would call exit there, running
// Allegro's shutdown under the main thread's feet. The game's handlers write one line on
// standard error saying what was lost and end the process at once with status 1, running
// neither the release of the game's resources nor the at-exit shutdown, and making no further
// request to the server. A write to a connection the server has closed is such a break too,
// not the end of the game by SIGPIPE. (windows/displayloss.cpp: Windows has no display to
// lose.)

// Called by main before allegro_init opens the display: the handlers are Xlib's global ones.
void installDisplayLossHandlers();

#endif
