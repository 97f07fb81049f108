// SPDX-License-Identifier: MIT
#include "rawfile.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

namespace {

// A DOS device (CON, NUL, COM1, LPT1, ... whatever the extension) or anything else in the
// device namespace, a named pipe (\\.\pipe\...) among them: never opened, since a serial port
// may wait for its line and a pipe's server would see a client connect.
bool isDeviceName(const char* filename) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(filename, sizeof full, full, nullptr);
    const char* path = length > 0 && length < sizeof full ? full : filename;
    return std::strncmp(filename, "\\\\.\\", 4) == 0 || std::strncmp(path, "\\\\.\\", 4) == 0;
}

int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

RawFile::RawFile(const char* filename)
    : handle(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)), opened(false), size(-1), error(0) {
    if (isDeviceName(filename)) {
        opened = true;
        return;
    }
    // Backup semantics open a directory too, which is then seen as no regular file. Others
    // may go on reading, writing or even deleting the file meanwhile, as Allegro's loader
    // lets them.
    HANDLE file =
        CreateFileA(filename, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = errnoFor(GetLastError());
        return;
    }
    handle = reinterpret_cast<intptr_t>(file);
    opened = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        size = static_cast<long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

RawFile::~RawFile() {
    if (handleOf(handle) != INVALID_HANDLE_VALUE)
        CloseHandle(handleOf(handle));
}

const char* RawFile::openError() const { return std::strerror(error); }

size_t RawFile::read(unsigned char* into, size_t count) {
    DWORD got = 0;
    if (size < 0 || !ReadFile(handleOf(handle), into, static_cast<DWORD>(count), &got, nullptr))
        return 0;
    return got;
}

void RawFile::skip(long long count) {
    if (size < 0)
        return;
    LARGE_INTEGER distance;
    distance.QuadPart = count;
    SetFilePointerEx(handleOf(handle), distance, nullptr, FILE_CURRENT);
}
