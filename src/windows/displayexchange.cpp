// SPDX-License-Identifier: MIT
// The Windows side of displayexchange.h: nothing waits for the game to pass it on.
#include "displayexchange.h"

void startDisplayExchange() {}

void sendFrame() {}
