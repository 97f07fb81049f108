// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_BATKEYS_H
#define BRELLICOURT_BATKEYS_H

// The four keys that move the bats, as indices of Allegro's key array: A and Z for the left
// bat, keypad 6 and keypad 3 for the right one, unless the [keys] section of allegro.cfg
// names others (left_up, left_down, right_up, right_down), as a player of a laptop without a
// keypad does. Read by every tick; written once, by readBatKeys, before the first.
struct BatKeys {
    int leftUp;
    int leftDown;
    int rightUp;
    int rightDown;
};
extern BatKeys batKeys;

// The index in Allegro's key array of the key a setting names, by Allegro's own KEY_ names
// without their prefix ("UP", "Z", "6_PAD", "ENTER_PAD"), in any case and with the prefix
// too; 0 for a name no key has. The same names on every platform, since Allegro's own
// key_names differ between them.
int keyNamed(const char* name);

// Takes the bats' keys from allegro.cfg's [keys] section, which Allegro has read by then.
// A value that names no key is said once through noticeBadSetting (settingnotice.h) and
// that bat keeps its default; the game starts anyway. An empty value is no setting. Called
// by main once, after allegro_init.
void readBatKeys();

#endif
