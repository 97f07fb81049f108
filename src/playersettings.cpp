// SPDX-License-Identifier: MIT
#include "playersettings.h"

#include <allegro.h>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "playerconfig.h"

namespace {

// The player's file as read, ending in a line break, so that lines appended to it start lines
// of their own. Allegro copies what it is given; this copy is for overrideSettings.
std::string playerText;

// Larger than any allegro.cfg a player writes by hand; a larger file is not read at all.
constexpr std::uintmax_t mostPlayerBytes = 1 << 20;

} // namespace

void readPlayerSettings() {
    playerText.clear();
    const std::filesystem::path file = playerConfigFile();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > mostPlayerBytes)
        return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in && size > 0)
        text << in.rdbuf();
    playerText = text.str();
    if (playerText.empty())
        return;
    if (playerText.back() != '\n')
        playerText += '\n';
    override_config_data(playerText.data(), static_cast<int>(playerText.size()));
}

void overrideSettings(const std::string& lines) {
    const std::string text = playerText + lines;
    override_config_data(text.data(), static_cast<int>(text.size()));
}
