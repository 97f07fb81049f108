// SPDX-License-Identifier: MIT
// The Linux side of the game's sound driver (soundplatform.h): the desktop's sound servers,
// PipeWire first and then PulseAudio (or PipeWire's own pipewire-pulse), found where their
// client libraries look for them (serveraddress.h); and the driver first in Allegro's Unix list,
// before its ALSA driver.
#include "soundplatform.h"

#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "serveraddress.h"

const char soundDriverName[] = "Desktop sound server";

const int soundStreamRate = 44100;

const ServerStream* const soundTransports[] = {&pipeWireStream, &pulseAudioStream, nullptr};

namespace {

bool socketExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether a connection to the socket is taken or waits in its queue: a server there, perhaps
// one that never answers. One that refuses (a dead server's socket) or is not there is not.
bool socketAccepts(const std::string& path) {
    sockaddr_un address = {};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepts =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS || errno == EAGAIN;
    close(fd);
    return accepts;
}

// libpulse's machine id, which a PULSE_SERVER entry may be bound to: D-Bus's machine id where
// there is one, else the host's name.
std::string machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (std::getline(file, id) && !id.empty())
            return id;
    }
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 ? host : "";
}

std::vector<ServerAddress> addressesOf(const ServerStream& stream) {
    if (&stream == &pipeWireStream)
        return pipeWireAddresses(std::getenv("PIPEWIRE_REMOTE"),
                                 std::getenv("PIPEWIRE_RUNTIME_DIR"),
                                 std::getenv("XDG_RUNTIME_DIR"), std::getenv("USERPROFILE"));
    return pulseAudioAddresses(std::getenv("PULSE_SERVER"), std::getenv("XDG_RUNTIME_DIR"),
                               machineId());
}

} // namespace

ServerPlace serverPlace(const ServerStream& stream) {
    return placeAmong(addressesOf(stream), socketExists);
}

bool serverListening(const ServerStream& stream) {
    return mayAnswerAmong(addressesOf(stream), socketAccepts);
}

void putDriverFirst(DIGI_DRIVER& driver) {
    // First in the list, and tried by autodetection.
    _unix_register_digi_driver(driver.id, &driver, TRUE, TRUE);
}

std::FILE* openSoundReport(const char* name) {
    // O_NONBLOCK: opening a FIFO for writing waits for a reader otherwise; without one the
    // open fails, with one the FIFO is refused as anything but a file is.
    const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    std::FILE* file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        file = fdopen(fd, "a");
    if (!file)
        close(fd);
    return file;
}
