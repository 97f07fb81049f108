// SPDX-License-Identifier: MIT
// The Windows side of quitsignals.h. Windows ends a program by other means than signals, and
// each ends the game the way the close button does, as the signals do on Linux:
// - the session ending (logoff, shutdown, restart): WM_QUERYENDSESSION is answered yes, and
//   WM_ENDSESSION, sent to the game's window on Allegro's window thread, sets quitRequested;
// - a console's Ctrl-C, Ctrl-Break, its window closed, or the session ending, where the game
//   runs in a console: the system calls the handler on a thread of its own.
// Windows ends the process as soon as WM_ENDSESSION or a console's close, logoff or shutdown
// handler returns, so those wait, for a few seconds at most, until main has made its normal
// end: the at-exit step that runs before Allegro's own shutdown says so. Ctrl+Alt+End, which
// Allegro's keyboard code turned into abort(), posts the close request instead (Allegro's own
// build, windows/allegro/05-ctrl-alt-end-closes.patch). The close button itself, Alt+F4 and
// taskkill all arrive as WM_CLOSE, which Allegro gives to the close-button callback.
#include "quitsignals.h"

#include <allegro.h>
#include <cstdlib>
#include <winalleg.h>

#include "game.h"
#include "sessionend.h"

namespace {

// Within the 5 s that Windows gives a program to end once asked to.
constexpr DWORD normalEndWait = 4000;

HANDLE normalEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);

void waitForNormalEnd() { WaitForSingleObject(normalEnd, normalEndWait); }

} // namespace

void onNormalEnd() { SetEvent(normalEnd); }

BOOL WINAPI onConsoleEvent(DWORD event) {
    // A second Ctrl-C while the game is already ending ends it at once, by the default
    // handler, as a second signal does on Linux.
    if (quitRequested.exchange(true) && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        return FALSE;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        waitForNormalEnd();
    return TRUE;
}

int onSessionMessage(HWND, UINT message, WPARAM wparam, LPARAM, int* result) {
    switch (message) {
    case WM_QUERYENDSESSION:
        *result = TRUE;
        return 0;
    case WM_ENDSESSION:
        // FALSE: another program refused, and the session goes on, so does the game.
        if (wparam) {
            quitRequested.store(true);
            waitForNormalEnd();
        }
        *result = 0;
        return 0;
    default:
        return 1; // Allegro's own handling
    }
}

void installQuitSignals() {
    static const BOOL consoleHandled = SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    (void)consoleHandled;
    win_set_msg_pre_proc(onSessionMessage);
    // main calls this again right after allegro_init, which has put Allegro's shutdown on the
    // at-exit list: the step registered now runs before that shutdown, which waits for the
    // window thread, while the window thread may be waiting in WM_ENDSESSION for this step.
    if (system_driver) {
        static const int registered = std::atexit(onNormalEnd);
        (void)registered;
    }
}

// Nothing reaches the main thread in the middle of allegro_init on Windows: the console's
// events come on a thread of their own, the session's messages on the window thread.
void holdQuitSignals() {}
void releaseQuitSignals() {}
