// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

// Makes links, FIFOs and stdout redirections with POSIX calls; the descriptor from redirectStdout
// must go to restoreStdout, which closes it.
bool placeFile(const std::string& target, const char* name) {
    return symlink(target.c_str(), name) == 0;
}

bool makeFifo(const char* name) { return mkfifo(name, 0644) == 0; }

int redirectStdout(const std::string& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // Duplicated first, because dup2 closes the old descriptor 1.
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return saved;
}

void restoreStdout(int saved) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
}
