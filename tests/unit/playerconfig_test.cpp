// SPDX-License-Identifier: MIT
// The player's own allegro.cfg on Linux: where the game looks for it, and how its settings go
// over the shipped file's and under none but the player's own.

#include <allegro.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "playerconfig.h"
#include "playersettings.h"
#include "support.h"

namespace {

// An environment variable set, or unset for null, for one test's length.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            had_ = true;
            before_ = before;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (had_)
            setenv(name_, before_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string before_;
};

struct PlaceCase {
    const char* name;
    const char* xdgConfigHome; // null: unset
    const char* home;          // null: unset
    const char* file;          // empty: none
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }

const PlaceCase placeCases[] = {
    {"XDG_CONFIG_HOME's folder", "/srv/config", "/home/p", "/srv/config/brellicourt/allegro.cfg"},
    {"XDG_CONFIG_HOME with a trailing slash", "/srv/config/", "/home/p",
     "/srv/config/brellicourt/allegro.cfg"},
    {"HOME's .config without XDG_CONFIG_HOME", nullptr, "/home/p",
     "/home/p/.config/brellicourt/allegro.cfg"},
    {"HOME's .config for an empty XDG_CONFIG_HOME", "", "/home/p",
     "/home/p/.config/brellicourt/allegro.cfg"},
    {"HOME's .config for a relative XDG_CONFIG_HOME, which the XDG rules ignore", "config",
     "/home/p", "/home/p/.config/brellicourt/allegro.cfg"},
    {"XDG_CONFIG_HOME's folder without HOME", "/srv/config", nullptr,
     "/srv/config/brellicourt/allegro.cfg"},
    {"none without HOME or XDG_CONFIG_HOME", nullptr, nullptr, ""},
    {"none for an empty HOME", "", "", ""},
    {"none for a relative HOME, which would be the data folder", "config", "home/p", ""},
};

class PlayerConfigPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlayerConfigPlaceTest, FollowsTheXdgRulesAndNamesNoneWithoutAnAbsoluteFolder) {
    const PlaceCase& c = GetParam();
    ScopedVariable xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(playerConfigFile().string(), c.file);
}

INSTANTIATE_TEST_SUITE_P(Environments, PlayerConfigPlaceTest, ::testing::ValuesIn(placeCases));

// The shipped file as the game's sets some keys; the player's file, in XDG_CONFIG_HOME,
// is what each case makes of it.
const std::string shipped = "[sound]\nalsa_fragsize = 768\n"
                            "[keys]\nright_up = UP\nright_down = DOWN\n";

enum class Made { Text, Missing, Fifo, Folder };

struct LayerCase {
    const char* name;
    Made made;
    const char* text;
    // [section] name -> the value get_config_string finds, or "" for none.
    std::map<std::string, std::string> found;
};

std::ostream& operator<<(std::ostream& os, const LayerCase& c) { return os << c.name; }

const std::map<std::string, std::string> shippedOnly = {
    {"keys right_up", "UP"},        {"keys right_down", "DOWN"}, {"keys left_up", ""},
    {"sound alsa_fragsize", "768"}, {"xkeymap keycode38", "1"},
};

const LayerCase layerCases[] = {
    // Its last line without a line break, which the game's own lines must not join.
    {"the player's keys go over the shipped ones key by key, the game's own under them",
     Made::Text,
     "[keys]\nright_up = PGUP\n[xkeymap]\nkeycode38 = 26\n[keys]\nleft_up = W",
     {{"keys right_up", "PGUP"},
      {"keys right_down", "DOWN"},
      {"keys left_up", "W"},
      {"sound alsa_fragsize", "768"},
      {"xkeymap keycode38", "26"},
      {"xkeymap keycode52", "2"}}},
    {"an empty value of the player's takes the shipped setting away",
     Made::Text,
     "[keys]\nright_down =\n",
     {{"keys right_up", "UP"}, {"keys right_down", ""}, {"xkeymap keycode38", "1"}}},
    {"no file: the shipped settings", Made::Missing, "", shippedOnly},
    {"a FIFO is passed over unread, without waiting for a writer", Made::Fifo, "", shippedOnly},
    {"a folder is passed over", Made::Folder, "", shippedOnly},
};

class PlayerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_config_data(shipped.c_str(), static_cast<int>(shipped.size()));
        mkdir((folder.path() + "/brellicourt").c_str(), 0755);
    }
    void TearDown() override {
        override_config_file(nullptr);
        set_config_data("", 0);
    }
    std::string file() const { return folder.path() + "/brellicourt/allegro.cfg"; }
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    DataDir folder{std::vector<std::string>{}};
    ScopedVariable xdg{"XDG_CONFIG_HOME", folder.path().c_str()};
};

class PlayerSettingsTest : public PlayerFileTest,
                           public ::testing::WithParamInterface<LayerCase> {};

TEST_P(PlayerSettingsTest, ThePlayersFileGoesOverTheShippedOneAndTheGamesOwnUnderIt) {
    const LayerCase& c = GetParam();
    if (c.made == Made::Text)
        write(c.text);
    if (c.made == Made::Fifo) {
        ASSERT_TRUE(makeFifo(file().c_str()));
    }
    if (c.made == Made::Folder) {
        ASSERT_EQ(mkdir(file().c_str(), 0755), 0);
    }
    readPlayerSettings();
    // As placeKeysByPosition gives the keys' places.
    overrideSettings("[xkeymap]\nkeycode38 = 1\nkeycode52 = 2\n");
    for (const auto& [key, value] : c.found) {
        const std::string section = key.substr(0, key.find(' '));
        const std::string name = key.substr(key.find(' ') + 1);
        EXPECT_EQ(get_config_string(section.c_str(), name.c_str(), ""), value) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerSettingsTest, ::testing::ValuesIn(layerCases));

TEST_F(PlayerFileTest, IsNeverWrittenEvenWhenASettingIsSetAndAllegroEnds) {
    const std::string text = "# mine\n[keys]\nright_up = PGUP\n";
    write(text);
    readPlayerSettings();
    // A setting set goes to the override, which Allegro writes back where it has a file's
    // name, as it ends or when another override takes its place.
    set_config_string("keys", "right_up", "HOME");
    overrideSettings("[xkeymap]\n");
    set_config_string("keys", "left_up", "END");
    override_config_file(nullptr);
    EXPECT_EQ(read(), text);
}

} // namespace
