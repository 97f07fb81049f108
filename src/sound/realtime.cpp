// SPDX-License-Identifier: MIT
#include "realtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "realtimekit.h"

namespace {

// What a desktop's real-time broker grants audio clients at most: above ordinary threads,
// well below the sound server's own.
constexpr int clientPriority = 20;

} // namespace

pid_t currentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int ownRealtimePriority(unsigned long limit) {
    return limit > 0 && limit < static_cast<unsigned long>(clientPriority) ? static_cast<int>(limit)
                                                                           : clientPriority;
}

void makeThreadRealtime(pid_t thread, const std::atomic<bool>& giveUp) {
    rlimit limit = {};
    sched_param param = {};
    param.sched_priority =
        ownRealtimePriority(getrlimit(RLIMIT_RTPRIO, &limit) == 0 ? limit.rlim_cur : 0);
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0)
        askRealtimeKit(thread, clientPriority, giveUp);
}
