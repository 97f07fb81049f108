// SPDX-License-Identifier: MIT
// The Windows side of windowidentity.h. Allegro's window class takes its icon from the
// executable's resource named "allegro_icon", which windows/brellicourt.rc gives the game's
// own icon, and Windows ties the window to the program by the executable itself: nothing is
// left to do when the game starts.
#include "windowidentity.h"

void setWindowIdentity() {}

void setWindowIcons() {}
