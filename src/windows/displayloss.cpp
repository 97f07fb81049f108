// SPDX-License-Identifier: MIT
// The Windows side of displayloss.h. There is no display to lose: DirectDraw surfaces that
// Windows takes away (a mode switch, a locked session) Allegro restores by itself, and the
// window's end comes as the close request or the session's end (windows/quitsignals.cpp).
#include "displayloss.h"

void installDisplayLossHandlers() {}
