// SPDX-License-Identifier: MIT
// The Linux side of displayexchange.h: the same step Allegro's background thread takes, a
// round trip that flushes what was drawn and then the events queued, under Allegro's lock.
#include "displayexchange.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

void exchangeWithDisplay() { _xwin_handle_input(); }
