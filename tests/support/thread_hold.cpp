// SPDX-License-Identifier: MIT
// Preloaded into the real game by the real-time cases (tests/e2e/test_realtime.py): where
// BRELLICOURT_THREAD_HOLD_MS is set, the thread that starts a PulseAudio mainloop is held that
// many milliseconds once pthread_create has made the mainloop's thread, before libpulse keeps
// the new thread's handle, as a busy machine that keeps the opener off its processor there
// would. The mainloop's handshake with the server goes on meanwhile.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// libpulse starts every thread of its own through one function of libpulsecommon's.
bool startedByLibpulse(void* (*start)(void*)) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(start), &info) && info.dli_fname &&
           std::strstr(info.dli_fname, "libpulsecommon");
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int made = real(thread, attributes, start, argument);
    const char* hold = std::getenv("BRELLICOURT_THREAD_HOLD_MS");
    if (made == 0 && hold && startedByLibpulse(start)) {
        const long milliseconds = std::atol(hold);
        timespec left = {milliseconds / 1000, milliseconds % 1000 * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return made;
}
