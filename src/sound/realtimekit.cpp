// SPDX-License-Identifier: MIT
#include "realtimekit.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <systemd/sd-bus.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";
constexpr const char* systemBus = "unix:path=/run/dbus/system_bus_socket";
// The whole exchange's bound, the connection included: the sound stream that asks waits on
// it, on the driver's keeper thread, and the driver's exit may wait on that. A bus and a
// broker that answer at all do so in a few ms; a hung bus takes the connection and never
// answers, and sd-bus's own bounds are 90 s.
constexpr auto deadlineAfter = std::chrono::milliseconds(500);
constexpr uint64_t slice = 20000; // µs

uint64_t microsecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}

// Opens a connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS where set, as sd-bus reads
// it) and waits until the bus has said hello, or null at the deadline. sd_bus_start only
// starts connecting; the authentication and the bus's welcome come later.
sd_bus* connectBus(Clock::time_point deadline) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (sd_bus_set_address(bus, address && *address ? address : systemBus) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    while (sd_bus_is_ready(bus) <= 0) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            break;
        if (processed > 0)
            continue;
        const uint64_t left = microsecondsLeft(deadline);
        if (left == 0)
            break;
        sd_bus_wait(bus, left < slice ? left : slice);
    }
    if (sd_bus_is_ready(bus) > 0)
        return bus;
    sd_bus_close_unref(bus);
    return nullptr;
}

// Each call is bounded by what is left of the deadline.
bool bounded(sd_bus* bus, Clock::time_point deadline) {
    const uint64_t left = microsecondsLeft(deadline);
    return left > 0 && sd_bus_set_method_call_timeout(bus, left) >= 0;
}

bool readProperty(sd_bus* bus, Clock::time_point deadline, const char* name, char type,
                  void* value) {
    if (!bounded(bus, deadline))
        return false;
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
    const Clock::time_point deadline = Clock::now() + deadlineAfter;
    sd_bus* bus = connectBus(deadline);
    if (!bus)
        return false;
    int32_t highest = 0;
    int64_t longest = 0;
    bool granted = false;
    if (readProperty(bus, deadline, "MaxRealtimePriority", 'i', &highest) && highest > 0 &&
        readProperty(bus, deadline, "RTTimeUSecMax", 'x', &longest) && longest > 0 &&
        limitRealtimeRun(longest) && bounded(bus, deadline)) {
        const uint32_t priority = static_cast<uint32_t>(wanted < highest ? wanted : highest);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        granted = sd_bus_call_method(bus, service, object, service, "MakeThreadRealtime", &error,
                                     nullptr, "tu", static_cast<uint64_t>(thread), priority) >= 0;
        sd_bus_error_free(&error);
    }
    // Not flushed: a bus that stopped answering would hold the close.
    sd_bus_close_unref(bus);
    return granted;
}
