// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_QUITSIGNALS_H
#define BRELLICOURT_QUITSIGNALS_H

// A desktop ends a program with SIGTERM (logout, a session manager, kill; also Allegro's own
// Ctrl+Alt+End), SIGINT (Ctrl-C in its terminal) or SIGHUP (the terminal closed). Each of them
// ends the game the way the close button does: the first one sets quitRequested, the main
// loop ends at its next test of it, and the normal end runs. Allegro's own handlers would run
// its shutdown from the signal while the main thread still draws.
//
// One of them arriving while the game is already ending takes its default action, so that a
// second signal always ends the game, however the end is going.
//
// That is linux/quitsignals.cpp; windows/quitsignals.cpp gives the same calls Windows'
// ways of ending a program (the session's end, a console's events).

// Makes SIGTERM, SIGINT and SIGHUP request the quit. Called by main before allegro_init and
// again after it, since allegro_init replaces the handlers of SIGTERM and SIGINT with its own
// (its shutdown puts back the ones it found).
void installQuitSignals();

// Holds the three signals back on the calling thread, and lets them through again: main holds
// them while allegro_init runs, so that none reaches Allegro's handlers before installQuitSignals
// has put the game's back. The threads allegro_init starts keep them held for good, so the
// signals land on the main thread or on a later thread, where the handler does the same.
void holdQuitSignals();
void releaseQuitSignals();

#endif
