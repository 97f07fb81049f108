// SPDX-License-Identifier: MIT
// A termination signal while the game is inside a system call of start-up: the call carries
// on, and the quit is requested for the loop to find.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game.h"
#include "quitsignals.h"

namespace {

// The state letter of a thread of this process, as /proc shows it ('S': asleep in a call).
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

struct QuitSignal {
    int number;
    const char* name;
};

std::ostream& operator<<(std::ostream& os, const QuitSignal& s) { return os << s.name; }

class QuitSignalsTest : public ::testing::TestWithParam<QuitSignal> {
protected:
    void TearDown() override {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaction(signal, &byDefault, nullptr);
        quitRequested = false;
    }
};

TEST_P(QuitSignalsTest, ASignalDuringABlockingReadLetsTheReadFinishAndRequestsTheQuit) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    quitRequested = false;
    installQuitSignals();
    std::atomic<pid_t> readerTid{0};
    ssize_t got = 0;
    int error = 0;
    std::thread reader([&] {
        readerTid = gettid();
        char byte;
        got = read(ends[0], &byte, 1);
        error = errno;
    });
    // Step limits of 2 s: the reader asleep in its read, then the handler run.
    for (int step = 0; step < 2000 && (readerTid == 0 || threadState(readerTid) != 'S'); ++step)
        usleep(1000);
    pthread_kill(reader.native_handle(), GetParam().number);
    for (int step = 0; step < 2000 && !quitRequested; ++step)
        usleep(1000);
    EXPECT_TRUE(quitRequested);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    reader.join();
    EXPECT_EQ(got, 1) << "the read was cut short: " << std::strerror(error);
    close(ends[0]);
    close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest,
                         ::testing::Values(QuitSignal{SIGTERM, "SIGTERM"},
                                           QuitSignal{SIGINT, "SIGINT"},
                                           QuitSignal{SIGHUP, "SIGHUP"}));

} // namespace
