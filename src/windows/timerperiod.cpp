// SPDX-License-Identifier: MIT
// The Windows side of timerperiod.h: a 1 ms period from start-up to the process's end. The
// at-exit step runs on every way out of main (its return, exit after a failed start-up step,
// the session's end, which waits for main's normal end), before Allegro's own shutdown, which
// was registered earlier; a process ended otherwise has its period given back by Windows.
#include "timerperiod.h"

#include <cstdlib>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

namespace {

constexpr UINT finePeriod = 1;

void giveBackPeriod() { timeEndPeriod(finePeriod); }

} // namespace

void askForFineTimer() {
    if (timeBeginPeriod(finePeriod) == TIMERR_NOERROR)
        std::atexit(giveBackPeriod);
}
