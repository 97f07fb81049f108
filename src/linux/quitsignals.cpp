// SPDX-License-Identifier: MIT
#include "quitsignals.h"

#include <csignal>

#include "game.h"

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may interrupt the main thread anywhere, in a blit or in Allegro's shutdown, so
// it only touches the flag, which a lock-free atomic makes safe to store from a signal.
static_assert(std::atomic<bool>::is_always_lock_free);

void onQuitSignal(int signal) {
    if (!quitRequested.exchange(true))
        return;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    // Still blocked while this handler runs: the default action follows as it returns.
    raise(signal);
}

sigset_t quitSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : quitSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

void installQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // The main thread may be inside a system call of start-up (reading a data file, talking to
    // the X server): it carries on and finds the flag at the loop.
    action.sa_flags = SA_RESTART;
    for (int signal : quitSignals)
        sigaction(signal, &action, nullptr);
}

void holdQuitSignals() {
    const sigset_t set = quitSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseQuitSignals() {
    const sigset_t set = quitSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
