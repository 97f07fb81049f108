// SPDX-License-Identifier: MIT
#include "keyplaces.h"

#include <X11/XKBlib.h>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "playersettings.h"
#include "xkbplaces.h"

namespace {

struct Place {
    const char* name;
    int index;
};

// The places of a US keyboard by their XKB names (xkeyboard-config's keycodes files), row by
// row from the top, then the keys beside the rows and the keypad.
constexpr Place places[] = {
    {"ESC", KEY_ESC},         {"FK01", KEY_F1},        {"FK02", KEY_F2},
    {"FK03", KEY_F3},         {"FK04", KEY_F4},        {"FK05", KEY_F5},
    {"FK06", KEY_F6},         {"FK07", KEY_F7},        {"FK08", KEY_F8},
    {"FK09", KEY_F9},         {"FK10", KEY_F10},       {"FK11", KEY_F11},
    {"FK12", KEY_F12},        {"TLDE", KEY_TILDE},     {"AE01", KEY_1},
    {"AE02", KEY_2},          {"AE03", KEY_3},         {"AE04", KEY_4},
    {"AE05", KEY_5},          {"AE06", KEY_6},         {"AE07", KEY_7},
    {"AE08", KEY_8},          {"AE09", KEY_9},         {"AE10", KEY_0},
    {"AE11", KEY_MINUS},      {"AE12", KEY_EQUALS},    {"BKSP", KEY_BACKSPACE},
    {"TAB", KEY_TAB},         {"AD01", KEY_Q},         {"AD02", KEY_W},
    {"AD03", KEY_E},          {"AD04", KEY_R},         {"AD05", KEY_T},
    {"AD06", KEY_Y},          {"AD07", KEY_U},         {"AD08", KEY_I},
    {"AD09", KEY_O},          {"AD10", KEY_P},         {"AD11", KEY_OPENBRACE},
    {"AD12", KEY_CLOSEBRACE}, {"BKSL", KEY_BACKSLASH}, {"RTRN", KEY_ENTER},
    {"AC01", KEY_A},          {"AC02", KEY_S},         {"AC03", KEY_D},
    {"AC04", KEY_F},          {"AC05", KEY_G},         {"AC06", KEY_H},
    {"AC07", KEY_J},          {"AC08", KEY_K},         {"AC09", KEY_L},
    {"AC10", KEY_COLON},      {"AC11", KEY_QUOTE},     {"LSGT", KEY_BACKSLASH2},
    {"AB01", KEY_Z},          {"AB02", KEY_X},         {"AB03", KEY_C},
    {"AB04", KEY_V},          {"AB05", KEY_B},         {"AB06", KEY_N},
    {"AB07", KEY_M},          {"AB08", KEY_COMMA},     {"AB09", KEY_STOP},
    {"AB10", KEY_SLASH},      {"SPCE", KEY_SPACE},     {"PRSC", KEY_PRTSCR},
    {"PAUS", KEY_PAUSE},      {"INS", KEY_INSERT},     {"HOME", KEY_HOME},
    {"PGUP", KEY_PGUP},       {"DELE", KEY_DEL},       {"END", KEY_END},
    {"PGDN", KEY_PGDN},       {"UP", KEY_UP},          {"LEFT", KEY_LEFT},
    {"DOWN", KEY_DOWN},       {"RGHT", KEY_RIGHT},     {"KPDV", KEY_SLASH_PAD},
    {"KPMU", KEY_ASTERISK},   {"KPSU", KEY_MINUS_PAD}, {"KP7", KEY_7_PAD},
    {"KP8", KEY_8_PAD},       {"KP9", KEY_9_PAD},      {"KPAD", KEY_PLUS_PAD},
    {"KP4", KEY_4_PAD},       {"KP5", KEY_5_PAD},      {"KP6", KEY_6_PAD},
    {"KP1", KEY_1_PAD},       {"KP2", KEY_2_PAD},      {"KP3", KEY_3_PAD},
    {"KPEN", KEY_ENTER_PAD},  {"KP0", KEY_0_PAD},      {"KPDL", KEY_DEL_PAD},
};

// The keycodes' names as the X server has them, or none where it has no XKB.
XkbDescPtr keyNames(Display* display) {
    int opcode = 0, event = 0, error = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return nullptr;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return nullptr;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) != Success || !keyboard->names ||
        !keyboard->names->keys) {
        XkbFreeKeyboard(keyboard, 0, True);
        return nullptr;
    }
    return keyboard;
}

} // namespace

int keyAtPlace(std::string_view place) {
    for (const Place& known : places) {
        if (place == known.name)
            return known.index;
    }
    return 0;
}

void placeKeysByPosition() {
    std::string section = "[xkeymap]\n";
    // Allegro's input thread shares the display connection, under its lock.
    XLOCK();
    XkbDescPtr keyboard = _xwin.display ? keyNames(_xwin.display) : nullptr;
    if (keyboard) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            // XKB's names are four characters, without an end when all four are used.
            const char* name = keyboard->names->keys[code].name;
            const int index = keyAtPlace(std::string_view(name, strnlen(name, XkbKeyNameLength)));
            char option[32];
            std::snprintf(option, sizeof option, "keycode%d", code);
            if (!index || get_config_string("xkeymap", option, nullptr))
                continue;
            section += std::string(option) + " = " + std::to_string(index) + "\n";
        }
        XkbFreeKeyboard(keyboard, 0, True);
    }
    XUNLOCK();
    // After the player's own file in Allegro's override, which goes before the shipped
    // allegro.cfg for every later read; the keycodes either file maps were left out above.
    overrideSettings(section);
}
