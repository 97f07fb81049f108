// SPDX-License-Identifier: MIT
// The bound on the game's exit (exitlimit.h): a thread of its own that ends the process with
// the status it was going to end with, should Allegro's shutdown still be waiting 2 s later.
#include "exitlimit.h"

#include <chrono>
#include <thread>
#include <unistd.h>

void limitSoundShutdown(int status) {
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        _exit(status);
    }).detach();
}
