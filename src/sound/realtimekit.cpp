// SPDX-License-Identifier: MIT
#include "realtimekit.h"

#include <cstdint>
#include <sys/resource.h>
#include <systemd/sd-bus.h>

namespace {

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";
// Each call's bound: the sound stream that asks waits on it, on the driver's opening thread,
// and the driver's exit may wait on that. A broker that answers at all does so in a few ms.
constexpr uint64_t callMicroseconds = 200000;

bool readProperty(sd_bus* bus, const char* name, char type, void* value) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result =
        sd_bus_get_property_trivial(bus, service, object, service, name, &error, type, value);
    sd_bus_error_free(&error);
    return result >= 0;
}

// The broker promotes only a process whose threads may not run at real-time priority for
// longer than its limit without blocking (a runaway thread is then stopped by the kernel).
bool limitRealtimeRun(int64_t most) {
    rlimit limit = {};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(most))
        return true;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(most);
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

bool askRealtimeKit(pid_t thread, int wanted) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return false;
    sd_bus_set_method_call_timeout(bus, callMicroseconds);
    int32_t highest = 0;
    int64_t longest = 0;
    bool granted = false;
    if (readProperty(bus, "MaxRealtimePriority", 'i', &highest) && highest > 0 &&
        readProperty(bus, "RTTimeUSecMax", 'x', &longest) && longest > 0 &&
        limitRealtimeRun(longest)) {
        const uint32_t priority = static_cast<uint32_t>(wanted < highest ? wanted : highest);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        granted = sd_bus_call_method(bus, service, object, service, "MakeThreadRealtime", &error,
                                     nullptr, "tu", static_cast<uint64_t>(thread), priority) >= 0;
        sd_bus_error_free(&error);
    }
    sd_bus_flush_close_unref(bus);
    return granted;
}
