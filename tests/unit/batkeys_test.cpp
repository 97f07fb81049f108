// SPDX-License-Identifier: MIT
// The bats' keys from allegro.cfg's [keys] section: the names a setting takes, and what a
// configuration makes of the four keys and of the lines said about it.

#include <allegro.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "batkeys.h"

namespace {

// Each settings case hands Allegro a configuration text, runs readBatKeys, and compares the global
// batKeys and the lines said with its table row; a second table puts names straight to keyNamed.
// The wrapped noticeBadSetting adds its line to one static list that outlives a case, and batKeys
// is global too, so the fixture resets both before each case. Only then may the configuration be
// set and read.
std::vector<std::string>& notices() {
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

// The test build routes noticeBadSetting here (tests/unit/CMakeLists.txt).
extern "C" void __wrap__Z16noticeBadSettingPKc(const char* line) { notices().push_back(line); }

namespace {

// An index of 0 is the answer for a name no key has; Allegro's own key codes start at 1.
struct NameCase {
    const char* name;
    int index;
};

// GoogleTest prints a case through this; the quotes keep the empty name visible in a failure.
std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << '"' << c.name << '"'; }

// One prefix is dropped, in any case: "Key_Up" leaves "Up" and finds KEY_UP, while "KEY_KEY_UP"
// leaves "KEY_UP", which is no key's name.
const NameCase nameCases[] = {
    {"UP", KEY_UP},
    {"up", KEY_UP},
    {"Key_Up", KEY_UP},
    {"DOWN", KEY_DOWN},
    {"A", KEY_A},
    {"z", KEY_Z},
    {"0", KEY_0},
    {"9", KEY_9},
    {"6_PAD", KEY_6_PAD},
    {"key_3_pad", KEY_3_PAD},
    {"ENTER_PAD", KEY_ENTER_PAD},
    {"F12", KEY_F12},
    {"SPACE", KEY_SPACE},
    {"RCONTROL", KEY_RCONTROL},
    {"CAPSLOCK", KEY_CAPSLOCK},
    // Names no key has: Allegro's placeholders, its key_names' spellings, near misses.
    {"", 0},
    {"KEY_", 0},
    {"NOSUCHKEY", 0},
    {"UNKNOWN1", 0},
    {"MODIFIERS", 0},
    {"MAX", 0},
    {"6 PAD", 0},
    {"KP_6", 0},
    {"UPX", 0},
    {"F13", 0},
    {"KEY_KEY_UP", 0},
};

class KeyNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyNameTest, NamesAreAllegrosKeyNamesInAnyCaseWithOrWithoutThePrefix) {
    EXPECT_EQ(keyNamed(GetParam().name), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Names, KeyNameTest, ::testing::ValuesIn(nameCases));

// keys holds all four keys expected afterwards, also those the text leaves alone; notices holds
// the whole lines in order, each with its newline.
struct SettingCase {
    const char* what;
    const char* config;
    BatKeys keys;
    std::vector<std::string> notices;
};

std::ostream& operator<<(std::ostream& os, const SettingCase& c) { return os << c.what; }

// Defined before settingCases, whose rows copy it.
const BatKeys defaults{KEY_A, KEY_Z, KEY_6_PAD, KEY_3_PAD};

// Bad and good lines are independent: with left_down = NOSUCHKEY and right_up = UP, left_down
// stays KEY_Z and gets one notice, while right_up still becomes KEY_UP.
const SettingCase settingCases[] = {
    {"no [keys] section", "[sound]\ndigi_card = ALSA\n", defaults, {}},
    {"the installed file's lines commented out",
     "[keys]\n# right_up = UP\n# right_down = DOWN\n",
     defaults,
     {}},
    {"a laptop's right bat on the arrow keys",
     "[keys]\nright_up = UP\nright_down = DOWN\n",
     {KEY_A, KEY_Z, KEY_UP, KEY_DOWN},
     {}},
    {"all four, spaces around the values",
     "[keys]\nleft_up =  W \nleft_down=S\nright_up = PGUP\nright_down = 2_PAD\n",
     {KEY_W, KEY_S, KEY_PGUP, KEY_2_PAD},
     {}},
    {"an empty value is no setting: the bat keeps its key, nothing said",
     "[keys]\nright_up =\nright_down = \t \n",
     defaults,
     {}},
    {"the same key for both bats is taken",
     "[keys]\nright_up = A\n",
     {KEY_A, KEY_Z, KEY_A, KEY_3_PAD},
     {}},
    {"a value naming no key",
     "[keys]\nleft_down = NOSUCHKEY\nright_up = UP\n",
     {KEY_A, KEY_Z, KEY_UP, KEY_3_PAD},
     {"allegro.cfg: [keys] left_down = NOSUCHKEY names no key; Z is used instead.\n"}},
    {"two bad values, each said once, in the settings' order",
     "[keys]\nright_down = KP_3\nleft_up = 6 PAD\n",
     defaults,
     {"allegro.cfg: [keys] left_up = 6 PAD names no key; A is used instead.\n",
      "allegro.cfg: [keys] right_down = KP_3 names no key; 3_PAD is used instead.\n"}},
    {"a long bad value is cut in its line",
     "[keys]\nright_up = "
     "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n",
     defaults,
     {"allegro.cfg: [keys] right_up = "
      "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX names no key; 6_PAD is "
      "used instead.\n"}},
    {"the settings in another section are not the bats'", "[sound]\nright_up = UP\n", defaults, {}},
};

class BatKeysTest : public ::testing::TestWithParam<SettingCase> {
protected:
    void SetUp() override {
        // Rows that set nothing expect these keys, so another case's keys must not be left here.
        batKeys = defaults;
        notices().clear();
    }
    void TearDown() override {
        batKeys = defaults;
        // An empty configuration replaces the case's text, which later tests in the same process
        // would otherwise read.
        set_config_data("", 0);
    }
};

TEST_P(BatKeysTest, TheKeysSectionSetsEachBatsKeysAndABadValueIsSaidOnce) {
    const SettingCase& c = GetParam();
    const std::string config = c.config;
    set_config_data(config.c_str(), static_cast<int>(config.size()));
    readBatKeys();
    EXPECT_EQ(batKeys.leftUp, c.keys.leftUp);
    EXPECT_EQ(batKeys.leftDown, c.keys.leftDown);
    EXPECT_EQ(batKeys.rightUp, c.keys.rightUp);
    EXPECT_EQ(batKeys.rightDown, c.keys.rightDown);
    // Comparing the whole list checks wording, order and number at once; an empty expected list
    // demands silence.
    EXPECT_EQ(notices(), c.notices);
}

INSTANTIATE_TEST_SUITE_P(Settings, BatKeysTest, ::testing::ValuesIn(settingCases));

} // namespace
