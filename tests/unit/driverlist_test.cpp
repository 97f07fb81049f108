// SPDX-License-Identifier: MIT
// The list install_sound's autodetection goes through on Windows, where Windows' system
// driver hands out a list made from the DirectSound devices it found: the game's driver
// first, then Allegro's plain DirectSound drivers, its waveOut drivers, and its mixer into
// DirectSound last. A driver that declines passes autodetection to the next one.

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>
#include <vector>

#include "soundplatform.h"

namespace {

// Two DirectSound devices, in the order Windows' system driver lists them.
DIGI_DRIVER systemDrivers[6];
_DRIVER_INFO systemList[] = {{DIGI_DIRECTAMX(0), &systemDrivers[0], TRUE},
                             {DIGI_DIRECTAMX(1), &systemDrivers[1], TRUE},
                             {DIGI_DIRECTX(0), &systemDrivers[2], TRUE},
                             {DIGI_DIRECTX(1), &systemDrivers[3], TRUE},
                             {DIGI_WAVOUTID(0), &systemDrivers[4], TRUE},
                             {DIGI_WAVOUTID(1), &systemDrivers[5], TRUE},
                             {0, nullptr, 0}};

_DRIVER_INFO* systemDriverList() { return systemList; }

TEST(WindowsDriverList, TheGamesDriverComesFirstThenDirectSoundThenWaveOutThenAllegrosMixer) {
    SYSTEM_DRIVER fakeSystem = {};
    fakeSystem.digi_drivers = systemDriverList;
    SYSTEM_DRIVER* const saved = system_driver;
    system_driver = &fakeSystem;
    DIGI_DRIVER game = {};
    game.id = AL_ID('B', 'R', 'S', 'S');
    putDriverFirst(game);
    std::vector<int> ids;
    std::vector<void*> drivers;
    for (const _DRIVER_INFO* each = system_driver->digi_drivers(); each->id; ++each) {
        ids.push_back(each->id);
        drivers.push_back(each->driver);
        EXPECT_TRUE(each->autodetect);
    }
    system_driver = saved;
    EXPECT_EQ(ids, (std::vector<int>{AL_ID('B', 'R', 'S', 'S'), DIGI_DIRECTX(0), DIGI_DIRECTX(1),
                                     DIGI_WAVOUTID(0), DIGI_WAVOUTID(1), DIGI_DIRECTAMX(0),
                                     DIGI_DIRECTAMX(1)}));
    EXPECT_EQ(drivers,
              (std::vector<void*>{&game, &systemDrivers[2], &systemDrivers[3], &systemDrivers[4],
                                  &systemDrivers[5], &systemDrivers[0], &systemDrivers[1]}));
}

} // namespace
