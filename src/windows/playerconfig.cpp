// SPDX-License-Identifier: MIT
// The Windows side of playerconfig.h: the player's roaming application data, by its wide name,
// so that a user name outside the system's code page is found too.
#include "playerconfig.h"

#include <cstdlib>

std::filesystem::path playerConfigFile() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (!appData || !*appData)
        return {};
    const std::filesystem::path folder(appData);
    if (!folder.is_absolute())
        return {};
    return folder / L"Brellicourt" / L"allegro.cfg";
}
