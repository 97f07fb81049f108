// SPDX-License-Identifier: MIT
// What only Windows has in place of a data file: DOS devices and named pipes. Each is refused
// as no regular file, without being opened: a serial port may wait for its line, and a pipe's
// server would see a client come.

#include <gtest/gtest.h>
#include <string>

#include "datafiles.h"
#include "support.h"

#include <winalleg.h>

namespace {

TEST(WindowsDataFiles, DevicesAreNoRegularFiles) {
    DataDir dir({});
    for (const char* name : {"CON", "NUL", "nul.wav", "COM1", "LPT1", "\\\\.\\NUL"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(bitmapFileIsSafe(name));
        EXPECT_STREQ(sampleFileRefusal(name), "it is not a regular file");
    }
}

TEST(WindowsDataFiles, ANamedPipeIsRefusedWithoutConnectingToIt) {
    const std::string name =
        "\\\\.\\pipe\\brellicourt-test-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(bitmapFileIsSafe(name.c_str()));
    EXPECT_STREQ(sampleFileRefusal(name.c_str()), "it is not a regular file");
    EXPECT_EQ(loadSampleFile(name.c_str()), nullptr);
    // A pipe without a client is still listening.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
    CloseHandle(server);
}

} // namespace
