// SPDX-License-Identifier: MIT
// The lock of Allegro's mixer on Linux (makeMixerLock, soundplatform.h): Allegro's own, but one
// whose holder runs at the priority of the highest thread waiting for it.
//
// Why a copy of Allegro's private layout: Allegro 4 makes every lock through the system
// driver's create_mutex and takes, gives back and frees it with its own lock_mutex,
// unlock_mutex and destroy_mutex, which on Unix (src/unix/uthreads.c) read the struct below.
// Allegro has no way to ask for a lock of another kind, so the sound driver puts this maker in
// create_mutex's place while _mixer_init makes the mixer's lock, and Allegro's own calls then
// work on it unchanged. The stream's thread (PipeWire's data thread, the PulseAudio stream's
// thread with its real-time priority, realtime.h) and play_sample on the main thread both take
// that lock; without inheritance a main thread preempted while holding it would keep the stream
// waiting as long as a busy machine keeps the main thread off a processor. The layout is
// Allegro 4.4.3's, the one version CMakeLists.txt builds on: another must be read against its
// uthreads.c before this is kept.
#include "soundplatform.h"

#include <allegro/internal/aintern.h>
#include <pthread.h>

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

} // namespace

void* (*const makeMixerLock)() = makeInheritingLock;
