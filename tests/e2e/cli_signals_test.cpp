// Fatal signals end the binary through its handler: the interrupt line, then the signal's
// default action.  The run is held inside the argument expansion by a response file that is a
// FIFO, so that the signal arrives while the handler is certainly installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/run_binary.h"

namespace {

// Waits until the child has opened the FIFO for reading, then signals it.
WhileRunning signalOnceReading(const std::string& fifo, int signalNumber) {
    return [fifo, signalNumber](pid_t child) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int writer = -1;
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        kill(child, signalNumber);
        if (writer >= 0) {
            close(writer);
        }
    };
}

TEST(CliSignals, InterruptLineThenDefaultAction) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDirectory directory;
        const std::string fifo = directory.file("list.txt");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const RunResult result = runQuiven({"@" + fifo}, directory.path(), signalOnceReading(fifo, signalNumber));
        EXPECT_EQ(result.signalNumber, signalNumber);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "\nquiven: interrupted\n");
    }
}

}  // namespace
