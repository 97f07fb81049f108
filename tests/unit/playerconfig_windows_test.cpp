// SPDX-License-Identifier: MIT
// Where the player's own allegro.cfg is on Windows: in the roaming application data.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "playerconfig.h"

namespace {

struct PlaceCase {
    const char* name;
    const wchar_t* appData; // null: unset
    const wchar_t* file;    // empty: none
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }

const PlaceCase placeCases[] = {
    {"APPDATA's Brellicourt folder", L"C:\\Users\\p\\AppData\\Roaming",
     L"C:\\Users\\p\\AppData\\Roaming\\Brellicourt\\allegro.cfg"},
    {"a user name outside the code page", L"C:\\Users\\\u0416\u00e9\\AppData\\Roaming",
     L"C:\\Users\\\u0416\u00e9\\AppData\\Roaming\\Brellicourt\\allegro.cfg"},
    {"none without APPDATA", nullptr, L""},
    {"none for a relative APPDATA", L"AppData\\Roaming", L""},
};

class PlayerConfigPlaceTest : public ::testing::TestWithParam<PlaceCase> {
protected:
    // Each case overwrites the process's real APPDATA, so the value is copied out first. When the
    // variable is unset, `saved` stays empty.
    void SetUp() override {
        if (const wchar_t* before = _wgetenv(L"APPDATA"))
            saved = before;
    }
    // Writing back an empty `saved` removes the variable, so an APPDATA that was unset at the
    // start is unset again for the next test.
    void TearDown() override { _wputenv_s(L"APPDATA", saved.c_str()); }
    std::wstring saved;
};

TEST_P(PlayerConfigPlaceTest, IsInTheRoamingApplicationData) {
    const PlaceCase& c = GetParam();
    // An empty value takes the variable away.
    _wputenv_s(L"APPDATA", c.appData ? c.appData : L"");
    EXPECT_EQ(playerConfigFile().wstring(), c.file);
}

INSTANTIATE_TEST_SUITE_P(Environments, PlayerConfigPlaceTest, ::testing::ValuesIn(placeCases));

} // namespace
