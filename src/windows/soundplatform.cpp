// SPDX-License-Identifier: MIT
// The Windows side of the game's sound driver (soundplatform.h): Windows' audio engine by
// WASAPI (wasapistream.cpp), and the driver first in the list install_sound reads there.
//
// Windows' system driver hands install_sound a list of its own, made when first asked from
// the DirectSound devices it finds: Allegro's mixer into a DirectSound ring for each (AXA,
// AXB...), then each device plain (DXA...), then waveOut (WOA, WOB). A program's own
// _digi_driver_list is not read there. The game's list, which the system driver returns in
// its stead: the game's driver, then plain DirectSound, then waveOut, and Allegro's mixer into
// DirectSound last, since its ring is fed by the timer thread every 20 ms and some 100 ms
// ahead. allegro.cfg's digi_card still picks any of them by its name.
#include "soundplatform.h"

#include <allegro/internal/aintern.h>
#include <allegro/platform/aintwin.h>

const char soundDriverName[] = "Windows audio engine";

const int soundStreamRate = 48000;

const ServerStream* const soundTransports[] = {&wasapiStream, nullptr};

// The audio engine is always there to be asked, and asking it may take long (a Bluetooth
// device waking up): the driver's keeper asks, the game playing on meanwhile.
ServerPlace serverPlace(const ServerStream&) { return ServerPlace::Elsewhere; }

bool serverListening(const ServerStream&) { return true; }

namespace {

_DRIVER_INFO* (*systemDriverList)() = nullptr;
DIGI_DRIVER* gameDriver = nullptr;

// The game's driver, 16 DirectSound devices (the system driver's most) twice, two waveOut
// drivers, and the list's end.
constexpr int listSize = 1 + 2 * 16 + 2 + 1;
_DRIVER_INFO gameList[listSize];

// A driver's kind is the first letter of its id: D plain DirectSound, W waveOut, A Allegro's
// mixer into DirectSound; anything else the system driver may add goes last.
int kindRank(int id) {
    switch ((id >> 24) & 0xFF) {
    case 'D':
        return 0;
    case 'W':
        return 1;
    case 'A':
        return 2;
    default:
        return 3;
    }
}

// The system driver's digi_drivers hook, from registerSoundDriver on: install_sound calls it
// on the main thread. The system's list lives as long as Allegro, and so does this one.
_DRIVER_INFO* gameDriverList() {
    if (gameList[0].driver)
        return gameList;
    const _DRIVER_INFO* system = systemDriverList ? systemDriverList() : _digi_driver_list;
    int n = 0;
    gameList[n++] = {static_cast<int>(gameDriver->id), gameDriver, TRUE};
    for (int rank = 0; rank <= 3; ++rank)
        for (const _DRIVER_INFO* each = system; each && each->id && n < listSize - 1; ++each)
            if (kindRank(each->id) == rank)
                gameList[n++] = *each;
    gameList[n] = {0, nullptr, 0};
    return gameList;
}

} // namespace

void putDriverFirst(DIGI_DRIVER& driver) {
    gameDriver = &driver;
    systemDriverList = system_driver->digi_drivers;
    system_driver->digi_drivers = gameDriverList;
}

// A name Windows opens without waiting: its pipes and devices have names of their own.
std::FILE* openSoundReport(const char* name) { return std::fopen(name, "a"); }
