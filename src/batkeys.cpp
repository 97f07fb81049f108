// SPDX-License-Identifier: MIT
#include "batkeys.h"

#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "settingnotice.h"

// Turns key names from the configuration into the key indices that move the bats. The defaults
// stand here from the start, and readBatKeys overwrites them one by one, walking a table that ties
// each option to its field. It resolves each value through keyNamed, which searches a second table
// of names and indices. A name that resolves to nothing leaves the field untouched and becomes a
// notice.
BatKeys batKeys{KEY_A, KEY_Z, KEY_6_PAD, KEY_3_PAD};

namespace {

struct NamedKey {
    const char* name;
    int index;
};

// Both # and ## take the argument unexpanded, so the text and the constant come from one spelling
// and cannot disagree: NAMED(6_PAD) becomes { "6_PAD", KEY_6_PAD }.
#define NAMED(key)                                                                                 \
    { #key, KEY_##key }
// Every key Allegro names, in its own order; the KEY_UNKNOWN ones have no place to name.
constexpr NamedKey namedKeys[] = {
    NAMED(A),          NAMED(B),        NAMED(C),          NAMED(D),         NAMED(E),
    NAMED(F),          NAMED(G),        NAMED(H),          NAMED(I),         NAMED(J),
    NAMED(K),          NAMED(L),        NAMED(M),          NAMED(N),         NAMED(O),
    NAMED(P),          NAMED(Q),        NAMED(R),          NAMED(S),         NAMED(T),
    NAMED(U),          NAMED(V),        NAMED(W),          NAMED(X),         NAMED(Y),
    NAMED(Z),          NAMED(0),        NAMED(1),          NAMED(2),         NAMED(3),
    NAMED(4),          NAMED(5),        NAMED(6),          NAMED(7),         NAMED(8),
    NAMED(9),          NAMED(0_PAD),    NAMED(1_PAD),      NAMED(2_PAD),     NAMED(3_PAD),
    NAMED(4_PAD),      NAMED(5_PAD),    NAMED(6_PAD),      NAMED(7_PAD),     NAMED(8_PAD),
    NAMED(9_PAD),      NAMED(F1),       NAMED(F2),         NAMED(F3),        NAMED(F4),
    NAMED(F5),         NAMED(F6),       NAMED(F7),         NAMED(F8),        NAMED(F9),
    NAMED(F10),        NAMED(F11),      NAMED(F12),        NAMED(ESC),       NAMED(TILDE),
    NAMED(MINUS),      NAMED(EQUALS),   NAMED(BACKSPACE),  NAMED(TAB),       NAMED(OPENBRACE),
    NAMED(CLOSEBRACE), NAMED(ENTER),    NAMED(COLON),      NAMED(QUOTE),     NAMED(BACKSLASH),
    NAMED(BACKSLASH2), NAMED(COMMA),    NAMED(STOP),       NAMED(SLASH),     NAMED(SPACE),
    NAMED(INSERT),     NAMED(DEL),      NAMED(HOME),       NAMED(END),       NAMED(PGUP),
    NAMED(PGDN),       NAMED(LEFT),     NAMED(RIGHT),      NAMED(UP),        NAMED(DOWN),
    NAMED(SLASH_PAD),  NAMED(ASTERISK), NAMED(MINUS_PAD),  NAMED(PLUS_PAD),  NAMED(DEL_PAD),
    NAMED(ENTER_PAD),  NAMED(PRTSCR),   NAMED(PAUSE),      NAMED(ABNT_C1),   NAMED(YEN),
    NAMED(KANA),       NAMED(CONVERT),  NAMED(NOCONVERT),  NAMED(AT),        NAMED(CIRCUMFLEX),
    NAMED(COLON2),     NAMED(KANJI),    NAMED(EQUALS_PAD), NAMED(BACKQUOTE), NAMED(SEMICOLON),
    NAMED(COMMAND),    NAMED(LSHIFT),   NAMED(RSHIFT),     NAMED(LCONTROL),  NAMED(RCONTROL),
    NAMED(ALT),        NAMED(ALTGR),    NAMED(LWIN),       NAMED(RWIN),      NAMED(MENU),
    NAMED(SCRLOCK),    NAMED(NUMLOCK),  NAMED(CAPSLOCK),
};
#undef NAMED

// Each bat's setting with its default, by the name a setting would give it, which the message
// of a bad value says.
struct Setting {
    const char* option;
    // Only text for the message: the working default is the initial value of batKeys, so a change
    // to one needs the same change to the other.
    const char* defaultName;
    // A pointer to member, which lets one loop fill all four fields.
    int BatKeys::*field;
};
constexpr Setting settings[] = {
    {"left_up", "A", &BatKeys::leftUp},
    {"left_down", "Z", &BatKeys::leftDown},
    {"right_up", "6_PAD", &BatKeys::rightUp},
    {"right_down", "3_PAD", &BatKeys::rightDown},
};

} // namespace

int keyNamed(const char* name) {
    // Drops one prefix at most: "key_up" is searched as "up" and matches "UP", while "KEY_KEY_A"
    // is searched as "KEY_A" and matches nothing.
    if (strncasecmp(name, "KEY_", 4) == 0)
        name += 4;
    for (const NamedKey& key : namedKeys) {
        if (strcasecmp(name, key.name) == 0)
            return key.index;
    }
    // Free to mean failure because Allegro's key codes begin at 1 with KEY_A.
    return 0;
}

void readBatKeys() {
    for (const Setting& setting : settings) {
        // Allegro strips the spaces around a value and gives none for an empty one
        // ("right_up ="), which so leaves the bat its key as a line commented out does.
        const char* value = get_config_string("keys", setting.option, nullptr);
        if (!value)
            continue;
        const int index = keyNamed(value);
        if (index) {
            // Stored at once, so a bad value in a later setting does not undo this one.
            batKeys.*setting.field = index;
            continue;
        }
        char line[256];
        // The value is cut at 64 bytes, so even the longest message, for right_down, has 135
        // characters and keeps its ending and newline within the buffer.
        std::snprintf(line, sizeof line,
                      "allegro.cfg: [keys] %s = %.64s names no key; %s is used instead.\n",
                      setting.option, value, setting.defaultName);
        noticeBadSetting(line);
    }
}
