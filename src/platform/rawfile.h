// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_RAWFILE_H
#define BRELLICOURT_RAWFILE_H

#include <cstddef>
#include <cstdint>

// A data file as the checks in datafiles.cpp read it: byte for byte, never as text (a text
// mode would turn CR LF into LF and stop at a ^Z, so the check would see other numbers than
// Allegro's loader), and opened without blocking, so that a FIFO or a device is seen for what
// it is rather than waited on. linux/rawfile.cpp and windows/rawfile.cpp are its two sides.
class RawFile {
public:
    explicit RawFile(const char* filename);
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // False when there is no such file or it may not be read; openError() then says why, as
    // strerror says it, for main's "beep.wav" message.
    bool isOpen() const { return opened; }
    const char* openError() const;
    // The file's length in bytes, or -1 for anything but a regular file: a directory, a FIFO,
    // a device. Nothing is read from those.
    long long regularSize() const { return size; }
    // Up to `count` bytes from where reading stands; 0 at the end, on an error, and for
    // anything but a regular file.
    size_t read(unsigned char* into, size_t count);
    // Moves reading `count` bytes ahead; past the end, reads find the end.
    void skip(long long count);

private:
    intptr_t handle;
    bool opened;
    long long size;
    int error; // errno's value for why it could not be opened
};

#endif
