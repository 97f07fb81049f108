// SPDX-License-Identifier: MIT
// Preloaded into the real game by the sound-server cases (tests/e2e/test_soundserver.py): a
// name resolver that never answers for the host BRELLICOURT_MUTE_HOST names, as a network's
// whose name server is gone, and answers for every other as the system's does. Each lookup of
// that host is written, as a line, to the file BRELLICOURT_MUTE_LOG names.

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Lookup real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const char* mute = std::getenv("BRELLICOURT_MUTE_HOST");
    if (!node || !mute || std::strcmp(node, mute) != 0)
        return real(node, service, hints, found);
    if (const char* log = std::getenv("BRELLICOURT_MUTE_LOG")) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const char line[] = "asked\n";
            if (write(fd, line, sizeof line - 1) < 0) {
            }
            close(fd);
        }
    }
    for (;;)
        pause();
}
