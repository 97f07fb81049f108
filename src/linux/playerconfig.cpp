// SPDX-License-Identifier: MIT
// The Linux side of playerconfig.h: the XDG base directory rules' configuration folder.
#include "playerconfig.h"

#include <cstdlib>

namespace {

// A folder the environment names, or none where the variable is unset, empty or relative:
// a relative HOME would put the file wherever the game was started, its data folder.
std::filesystem::path absoluteFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/')
        return {};
    return value;
}

} // namespace

std::filesystem::path playerConfigFile() {
    std::filesystem::path folder = absoluteFolder("XDG_CONFIG_HOME");
    if (folder.empty()) {
        const std::filesystem::path home = absoluteFolder("HOME");
        if (home.empty())
            return {};
        folder = home / ".config";
    }
    return folder / "brellicourt" / "allegro.cfg";
}
