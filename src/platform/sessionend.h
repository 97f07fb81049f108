// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SESSIONEND_H
#define BRELLICOURT_SESSIONEND_H

// The Windows handlers of windows/quitsignals.cpp, named for its unit tests, which call them
// as the system, Allegro's window thread and the at-exit list do. installQuitSignals
// registers all three.
#include <allegro.h>
#include <winalleg.h>

// A console's control event, on a thread the system starts: TRUE when handled.
BOOL WINAPI onConsoleEvent(DWORD event);

// Allegro's message hook on its window thread (win_set_msg_pre_proc): 0 when the message is
// answered with *result, 1 to leave it to Allegro.
int onSessionMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int* result);

// The at-exit step that runs once main has returned, before Allegro's own shutdown: from then
// on, the handlers that wait for the game's normal end return.
void onNormalEnd();

#endif
