// SPDX-License-Identifier: MIT
#include "support.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <winalleg.h>

// Stands in for a symbolic link with a hard link or a new directory, and redirects descriptor 1
// through the C runtime until restoreStdout puts it back.
bool placeFile(const std::string& target, const char* name) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // Hard links cannot name directories, so an empty one is made instead.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return CreateDirectoryA(name, nullptr) != 0;
    return CreateHardLinkA(name, target.c_str(), nullptr) != 0;
}

bool makeFifo(const char*) { return false; }

int redirectStdout(const std::string& file) {
    // Binary mode keeps "\n" from being written as "\r\n".
    const int fd = _open(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IWRITE);
    if (fd < 0)
        return -1;
    const int saved = _dup(1);
    _dup2(fd, 1);
    _close(fd);
    return saved;
}

void restoreStdout(int saved) {
    _dup2(saved, 1);
    _close(saved);
}
