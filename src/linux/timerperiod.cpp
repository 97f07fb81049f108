// SPDX-License-Identifier: MIT
// The Linux side of timerperiod.h: nanosleep is as fine as the timer thread needs.
#include "timerperiod.h"

void askForFineTimer() {}
