// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SERVERADDRESS_H
#define BRELLICOURT_SERVERADDRESS_H

#include <string>
#include <vector>

#include "soundplatform.h"

// Where the desktop's sound servers' own client libraries would connect, read from the same
// settings they read, in their order, without connecting: the Linux sound platform
// (soundplatform.cpp) looks there at start-up, so that install_sound takes the game's route
// without waiting on a server, and again before each try to open a stream.
struct ServerAddress {
    // A Unix socket's path on this machine; else another machine's address (TCP), which
    // nothing but a round trip can look at.
    bool socket;
    std::string where;
    bool operator==(const ServerAddress& other) const {
        return socket == other.socket && where == other.where;
    }
};

// PulseAudio's: PULSE_SERVER, a list of addresses apart by spaces, each "unix:PATH", a bare
// absolute path, "tcp:HOST[:PORT]", "tcp4:", "tcp6:" or a bare host, any of them after
// "{MACHINE-ID}", which libpulse tries only on the machine of that id; without it, the
// runtime folder's pulse/native. `pulseServer` and `runtime` may be null.
std::vector<ServerAddress> pulseAudioAddresses(const char* pulseServer, const char* runtime,
                                               const std::string& machineId);

// PipeWire's: PIPEWIRE_REMOTE, an absolute path or a name in PIPEWIRE_RUNTIME_DIR, else
// XDG_RUNTIME_DIR, else USERPROFILE (the first one set); without it, "pipewire-0" there. Any
// argument may be null.
std::vector<ServerAddress> pipeWireAddresses(const char* remote, const char* pipewireRuntime,
                                             const char* xdgRuntime, const char* userProfile);

// Where a server may be among `addresses`, for serverPlace: at a socket of this machine, the
// first `socketThere` finds; else only where its library knows, if any of them is another
// machine's; else nowhere.
ServerPlace placeAmong(const std::vector<ServerAddress>& addresses,
                       bool (*socketThere)(const std::string& path));

// Whether a server may answer at any of `addresses` now, for serverListening: at a socket
// that `accepts` a connection, or at another machine's address, which only a round trip
// could tell.
bool mayAnswerAmong(const std::vector<ServerAddress>& addresses,
                    bool (*accepts)(const std::string& path));

#endif
