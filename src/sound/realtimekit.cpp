// SPDX-License-Identifier: MIT
#include "realtimekit.h"

#include <atomic>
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
// it, on the driver's keeper thread, so a stream opened meanwhile plays only once it is over.
// A bus and a broker that answer at all do so in a few ms, a busy machine's in some hundreds;
// a hung bus takes the connection and never answers, and sd-bus's own bounds are 90 s. The
// driver's exit does not wait for it: the exchange is given up on within a slice.
constexpr auto deadlineAfter = std::chrono::milliseconds(1000);
constexpr uint64_t slice = 20000; // µs

// Runs the bus's work in slices until `done` holds; false at the deadline, once `giveUp` is
// set, or when the connection fails. sd-bus's own waits look at nothing else.
template <typename Done>
bool runUntil(sd_bus* bus, Clock::time_point deadline, const std::atomic<bool>& giveUp, Done done) {
    while (!done()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            return false;
        if (processed > 0)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0 || giveUp.load())
            return false;
        sd_bus_wait(bus, static_cast<uint64_t>(left) < slice ? static_cast<uint64_t>(left) : slice);
    }
    return true;
}

// Opens a connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS where set, as sd-bus reads
// it) and waits until the bus has said hello, or null. sd_bus_start only starts connecting;
// the authentication and the bus's welcome come later.
sd_bus* connectBus(Clock::time_point deadline, const std::atomic<bool>& giveUp) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (sd_bus_set_address(bus, address && *address ? address : systemBus) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
        runUntil(bus, deadline, giveUp, [bus] { return sd_bus_is_ready(bus) > 0; }))
        return bus;
    sd_bus_close_unref(bus);
    return nullptr;
}

// One method call's answer, handed over by sd-bus's callback.
struct Answer {
    bool came = false;
    sd_bus_message* reply = nullptr; // null for an error
    ~Answer() { sd_bus_message_unref(reply); }
};

int onAnswer(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* answer = static_cast<Answer*>(data);
    answer->came = true;
    if (!sd_bus_message_is_method_error(message, nullptr))
        answer->reply = sd_bus_message_ref(message);
    return 0;
}

// Sends `call` and waits for its answer within the deadline; the reply, or null.
sd_bus_message* ask(sd_bus* bus, sd_bus_message* call, Answer& answer, Clock::time_point deadline,
                    const std::atomic<bool>& giveUp) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(bus, &slot, call, onAnswer, &answer, 0) < 0)
        return nullptr;
    runUntil(bus, deadline, giveUp, [&answer] { return answer.came; });
    // Unanswered: the answer, should it come, goes nowhere.
    sd_bus_slot_unref(slot);
    return answer.reply;
}

bool readProperty(sd_bus* bus, Clock::time_point deadline, const std::atomic<bool>& giveUp,
                  const char* name, const char* type, void* value) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, service, object,
                                       "org.freedesktop.DBus.Properties", "Get") < 0)
        return false;
    Answer answer;
    const bool read = sd_bus_message_append(call, "ss", service, name) >= 0 &&
                      ask(bus, call, answer, deadline, giveUp) &&
                      sd_bus_message_read(answer.reply, "v", type, value) > 0;
    sd_bus_message_unref(call);
    return read;
}

bool makeRealtime(sd_bus* bus, Clock::time_point deadline, const std::atomic<bool>& giveUp,
                  pid_t thread, uint32_t priority) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, service, object, service, "MakeThreadRealtime") <
        0)
        return false;
    Answer answer;
    const bool granted =
        sd_bus_message_append(call, "tu", static_cast<uint64_t>(thread), priority) >= 0 &&
        ask(bus, call, answer, deadline, giveUp);
    sd_bus_message_unref(call);
    return granted;
}

// The broker promotes only a process whose threads may not run at real-time priority for
// longer than its limit without blocking (a runaway thread is then stopped by the kernel).
bool limitRealtimeRun(int64_t most) {
    rlimit limit = {};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    if (realtimeRunWithin(limit.rlim_max, most))
        return true;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(most);
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

bool realtimeRunWithin(rlim_t hardLimit, int64_t most) {
    return hardLimit != RLIM_INFINITY && hardLimit <= static_cast<rlim_t>(most);
}

bool askRealtimeKit(pid_t thread, int wanted, const std::atomic<bool>& giveUp) {
    const Clock::time_point deadline = Clock::now() + deadlineAfter;
    sd_bus* bus = connectBus(deadline, giveUp);
    if (!bus)
        return false;
    int32_t highest = 0;
    int64_t longest = 0;
    const bool granted =
        readProperty(bus, deadline, giveUp, "MaxRealtimePriority", "i", &highest) && highest > 0 &&
        readProperty(bus, deadline, giveUp, "RTTimeUSecMax", "x", &longest) && longest > 0 &&
        limitRealtimeRun(longest) &&
        makeRealtime(bus, deadline, giveUp, thread,
                     static_cast<uint32_t>(wanted < highest ? wanted : highest));
    // Not flushed: a bus that stopped answering would hold the close.
    sd_bus_close_unref(bus);
    return granted;
}
