// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_TIMERPERIOD_H
#define BRELLICOURT_TIMERPERIOD_H

// Allegro's timer thread sleeps between ticks with the system's own waits. Windows wakes
// those in steps of its timer period, 15.6 ms unless a program asks for a finer one, so the
// 120 ticks a second would come two at a time, 64 times a second; with a 1 ms period they
// come every 8.3 ms. Called by main right before install_timer; the period is given back at
// exit, however the game ends. Linux's waits are exact: nothing to ask for there.
void askForFineTimer();

#endif
