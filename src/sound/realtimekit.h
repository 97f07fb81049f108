// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_REALTIMEKIT_H
#define BRELLICOURT_REALTIMEKIT_H

#include <atomic>
#include <cstdint>
#include <sys/resource.h>
#include <sys/types.h>

// Asks the desktop's real-time broker (RealtimeKit, on the system bus) to run `thread`, one
// of this process's, at real-time priority `wanted`, or at the most it grants if that is
// less. Called by makeThreadRealtime (realtime.cpp) where the player's account may not set it,
// as on most desktops. True when granted; false where no bus or broker answers within a second,
// the connection included, or it refuses, or as soon as `giveUp` is set. Lowers the process's
// RLIMIT_RTTIME to the broker's limit, as the broker requires of the processes whose threads it
// promotes.
bool askRealtimeKit(pid_t thread, int wanted, const std::atomic<bool>& giveUp);

// Whether a process whose RLIMIT_RTTIME hard limit is `hardLimit` already keeps within the
// broker's `most` µs (RTTimeUSecMax), so that askRealtimeKit leaves it as it is; else it lowers
// both limits to `most`.
bool realtimeRunWithin(rlim_t hardLimit, int64_t most);

#endif
