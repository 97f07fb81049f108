// SPDX-License-Identifier: MIT
// The Windows side of settingnotice.h: the line goes to standard error for a player who
// redirected it, and to a message box, the one place a windowed program's player sees; the
// game starts once it is answered.
#include "settingnotice.h"

#include <allegro.h>
#include <cstdio>

void noticeBadSetting(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
    allegro_message("%s", line);
}
