// SPDX-License-Identifier: MIT
#include "rawfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise.
RawFile::RawFile(const char* filename)
    : handle(open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC)), opened(handle >= 0), size(-1),
      error(opened ? 0 : errno) {
    struct stat st;
    // Anything but a regular file keeps size at -1, which read and skip test: a directory opens,
    // yet gives no bytes.
    if (opened && fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<long long>(st.st_size);
}

RawFile::~RawFile() {
    if (opened)
        close(static_cast<int>(handle));
}

const char* RawFile::openError() const { return std::strerror(error); }

size_t RawFile::read(unsigned char* into, size_t count) {
    if (size < 0)
        return 0;
    const ssize_t got = ::read(static_cast<int>(handle), into, count);
    // End of file and a failed read both come back as 0.
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Counts from where the last read ended: after 14 bytes, skip(4) makes the next read start at 18.
// Going past the end is no error here; the next read returns 0.
void RawFile::skip(long long count) {
    if (size >= 0)
        lseek(static_cast<int>(handle), static_cast<off_t>(count), SEEK_CUR);
}
