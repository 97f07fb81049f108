// SPDX-License-Identifier: MIT
// A connection the X server has closed, met by a write: the write fails for Xlib to report
// through the game's handler, rather than SIGPIPE ending the game by a signal.

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "displayloss.h"

namespace {

TEST(DisplayLossTest, AWriteToAClosedConnectionFailsWithEpipeInsteadOfEndingTheGame) {
    // In a child of its own, so that a SIGPIPE that still kills ends only the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installDisplayLossHandlers();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            _exit(2);
        close(ends[1]);
        const char request = 0;
        const bool failed = write(ends[0], &request, 1) < 0 && errno == EPIPE;
        _exit(failed ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
