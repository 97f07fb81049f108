// SPDX-License-Identifier: MIT
#include "realtime.h"

#include <sched.h>
#include <sys/resource.h>

#include "realtimekit.h"

namespace {

// What a desktop's real-time broker grants audio clients at most: above ordinary threads,
// well below the sound server's own.
constexpr int clientPriority = 20;

} // namespace

void makeThreadRealtime(pid_t thread, const std::atomic<bool>& giveUp) {
    rlimit limit = {};
    int priority = clientPriority;
    // A limit under ours is the most this user may have; none at all (0) still lets a
    // privileged process take ours.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(clientPriority))
        priority = static_cast<int>(limit.rlim_cur);
    sched_param param = {};
    param.sched_priority = priority;
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0)
        askRealtimeKit(thread, clientPriority, giveUp);
}
