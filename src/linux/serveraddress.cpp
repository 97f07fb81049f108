// SPDX-License-Identifier: MIT
#include "serveraddress.h"

#include <cstring>
#include <sstream>

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

std::vector<ServerAddress> pulseAudioAddresses(const char* pulseServer, const char* runtime,
                                               const std::string& machineId) {
    std::vector<ServerAddress> found;
    if (!pulseServer || !*pulseServer) {
        if (runtime && *runtime)
            found.push_back({true, std::string(runtime) + "/pulse/native"});
        return found;
    }
    // A list of nothing but spaces gets this far and yields no address: the runtime folder stands
    // in only for a null or empty setting.
    std::istringstream list(pulseServer);
    std::string each;
    while (list >> each) {
        if (each[0] == '{') {
            // For "{ab}unix:/s" `end` is 3: the two characters from index 1 are compared with the
            // id, then four are erased, leaving "unix:/s".
            const size_t end = each.find('}');
            // Another machine's entry, or one without its end: libpulse passes both over.
            if (end == std::string::npos || machineId.empty() ||
                each.compare(1, end - 1, machineId) != 0)
                continue;
            // This may leave nothing, hence the tests for empty below.
            each.erase(0, end + 1);
        }
        // Only the scheme is cut off: "tcp4:host:99" is kept as "host:99", port included.
        if (startsWith(each, "unix:"))
            found.push_back({true, each.substr(5)});
        else if (!each.empty() && each[0] == '/')
            found.push_back({true, each});
        else if (startsWith(each, "tcp:") || startsWith(each, "tcp4:") || startsWith(each, "tcp6:"))
            found.push_back({false, each.substr(each.find(':') + 1)});
        else if (!each.empty())
            found.push_back({false, each});
    }
    return found;
}

std::vector<ServerAddress> pipeWireAddresses(const char* remote, const char* pipewireRuntime,
                                             const char* xdgRuntime, const char* userProfile) {
    const std::string name = remote && *remote ? remote : "pipewire-0";
    if (name[0] == '/')
        return {{true, name}};
    // Only the first folder set counts, whether or not a socket is there.
    for (const char* folder : {pipewireRuntime, xdgRuntime, userProfile})
        if (folder && *folder)
            return {{true, std::string(folder) + "/" + name}};
    return {};
}

ServerPlace placeAmong(const std::vector<ServerAddress>& addresses,
                       bool (*socketThere)(const std::string& path)) {
    ServerPlace place = ServerPlace::None;
    // Another machine's address is only noted, since a socket found later in the list outranks it.
    for (const ServerAddress& each : addresses) {
        if (each.socket && socketThere(each.where))
            return ServerPlace::Socket;
        if (!each.socket)
            place = ServerPlace::Elsewhere;
    }
    return place;
}

bool mayAnswerAmong(const std::vector<ServerAddress>& addresses,
                    bool (*accepts)(const std::string& path)) {
    // Stops at the first hit, so sockets listed after another machine's address are not tried.
    for (const ServerAddress& each : addresses)
        if (!each.socket || accepts(each.where))
            return true;
    return false;
}
