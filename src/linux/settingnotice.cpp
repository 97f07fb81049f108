// SPDX-License-Identifier: MIT
// The Linux side of settingnotice.h: a desktop's launcher keeps standard error in the
// session's journal, a terminal shows it.
#include "settingnotice.h"

#include <cstdio>

void noticeBadSetting(const char* line) { std::fputs(line, stderr); }
