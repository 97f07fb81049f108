// SPDX-License-Identifier: MIT
// The keys' places on X11: the XKB name of a place and the key Allegro's array has there.

#include <allegro.h>
#include <gtest/gtest.h>
#include <set>

#include "xkbplaces.h"

namespace {

struct PlaceCase {
    const char* place;
    int index;
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.place; }

const PlaceCase placeCases[] = {
    // The six keys a tick reads.
    {"ESC", KEY_ESC},
    {"SPCE", KEY_SPACE},
    {"AC01", KEY_A},
    {"AB01", KEY_Z},
    {"KP6", KEY_6_PAD},
    {"KP3", KEY_3_PAD},
    // Where German and French keyboards print A, Y and Z.
    {"AD06", KEY_Y},
    {"AD01", KEY_Q},
    {"AD02", KEY_W},
    // A laptop's arrows, and rows' ends.
    {"UP", KEY_UP},
    {"DOWN", KEY_DOWN},
    {"TLDE", KEY_TILDE},
    {"LSGT", KEY_BACKSLASH2},
    {"AC10", KEY_COLON},
    {"KPEN", KEY_ENTER_PAD},
    {"KPDL", KEY_DEL_PAD},
    // Left to Allegro: modifiers and locks a layout may remake, names of no place.
    {"LFSH", 0},
    {"CAPS", 0},
    {"LCTL", 0},
    {"RALT", 0},
    {"NMLK", 0},
    {"", 0},
    {"AC0", 0},
    {"AC011", 0},
    {"ac01", 0},
};

class KeyPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(KeyPlaceTest, EachPlaceIsTheKeyAUsKeyboardHasThere) {
    EXPECT_EQ(keyAtPlace(GetParam().place), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Places, KeyPlaceTest, ::testing::ValuesIn(placeCases));

TEST(KeyPlaces, NoTwoPlacesOfAFullKeyboardGiveTheSameKey) {
    const char* const rows[] = {"TLDE", "AE", "AD", "AC", "AB"};
    std::set<int> seen;
    int named = 0;
    for (const char* row : rows) {
        for (int i = 0; i <= 12; ++i) {
            char place[8];
            std::snprintf(place, sizeof place, i ? "%s%02d" : "%s", row, i);
            if (!i && !row[2])
                continue;
            if (const int index = keyAtPlace(place)) {
                ++named;
                EXPECT_TRUE(seen.insert(index).second) << place;
            }
        }
    }
    for (const char* place : {"KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9",
                              "ESC", "SPCE", "UP", "DOWN", "LEFT", "RGHT"}) {
        ++named;
        EXPECT_TRUE(seen.insert(keyAtPlace(place)).second) << place;
    }
    EXPECT_EQ(static_cast<int>(seen.size()), named);
}

} // namespace
