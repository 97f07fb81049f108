// SPDX-License-Identifier: MIT
// The Linux side of the game's sound driver (soundplatform.h): the desktop's sound servers,
// PipeWire first and then PulseAudio (or PipeWire's own pipewire-pulse), found where their
// client libraries look for them; and the driver first in Allegro's Unix list, before its
// ALSA driver.
#include "soundplatform.h"

#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "sounddriver.h"

const char soundDriverName[] = "Desktop sound server";

const int soundStreamRate = 44100;

const ServerStream* const soundTransports[] = {&pipeWireStream, &pulseAudioStream, nullptr};

namespace {

// Allegro's Unix mutex, as Allegro 4.4.3 lays it out (src/unix/uthreads.c), which its
// lock_mutex and unlock_mutex take and its destroy_mutex frees.
struct AllegroMutex {
    int lockCount;
    pthread_t owner;
    pthread_mutex_t actual;
};

// The same, but a thread that holds it runs at the priority of the highest thread waiting
// for it: the PulseAudio stream's thread (realtime.h), PipeWire's data thread.
void* makeInheritingLock() {
    auto* lock = static_cast<AllegroMutex*>(_al_malloc(sizeof(AllegroMutex)));
    if (!lock)
        return nullptr;
    lock->lockCount = 0;
    lock->owner = pthread_t();
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&lock->actual, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return lock;
}

bool socketExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

void* (*const makeMixerLock)() = makeInheritingLock;

ServerPlace serverPlace(const ServerStream& stream) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string inRuntime = runtime ? std::string(runtime) + "/" : std::string();
    const auto socketAt = [](const std::string& path) {
        return socketExists(path) ? ServerPlace::Socket : ServerPlace::None;
    };
    if (&stream == &pipeWireStream) {
        const char* remote = std::getenv("PIPEWIRE_REMOTE");
        if (remote && remote[0] == '/')
            return socketAt(remote);
        return runtime ? socketAt(inRuntime + (remote ? remote : "pipewire-0")) : ServerPlace::None;
    }
    const char* server = std::getenv("PULSE_SERVER");
    if (server && std::strncmp(server, "unix:", 5) == 0)
        return socketAt(server + 5);
    if (server && server[0])
        return ServerPlace::Elsewhere;
    return runtime ? socketAt(inRuntime + "pulse/native") : ServerPlace::None;
}

void putDriverFirst(DIGI_DRIVER& driver) {
    // First in the list, and tried by autodetection.
    _unix_register_digi_driver(driver.id, &driver, TRUE, TRUE);
}

void limitSoundShutdown(int status) {
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        _exit(status);
    }).detach();
}
