// Removal of an incomplete output at exit and on fatal signals.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "cli/exit_cleanup.h"
#include "cli/settings.h"
#include "io/file_error.h"
#include "support/run_binary.h"

namespace {

// Each test starts with an output file that holds "partial" and with nothing noted as opened. The
// state under test is global, so it is reset both before and after.
class ExitCleanupTest : public testing::Test {
protected:
    void SetUp() override {
        // ValidOutputStays never sets OutputIsValid itself and relies on the value that this reset
        // leaves.
        resetGlobalSettings();
        resetExitCleanup();
        OutputFileName = directory.file("out.tif");
        writeFileContents(OutputFileName, "partial");
    }
    void TearDown() override {
        resetExitCleanup();
        resetGlobalSettings();
    }

    // Captures the text of a single call, so a test can call it twice and see that the second call
    // is silent.
    std::string removeAndCapture() {
        testing::internal::CaptureStderr();
        removeIncompleteOutput();
        return testing::internal::GetCapturedStderr();
    }

    ScratchDirectory directory;
};

TEST_F(ExitCleanupTest, ValidOutputStays) {
    // The file counts as opened by this run, so only OutputIsValid keeps it from being removed.
    // The next test has it the other way round: invalid, but never opened.
    noteOutputOpenedByThisRun();
    EXPECT_EQ(removeAndCapture(), "");
    EXPECT_TRUE(fileExists(OutputFileName));
}

TEST_F(ExitCleanupTest, FileThatThisRunNeverOpenedStays) {
    OutputIsValid = false;
    EXPECT_EQ(removeAndCapture(), "");
    EXPECT_TRUE(fileExists(OutputFileName));
}

TEST_F(ExitCleanupTest, IncompleteOutputOfThisRunIsRemovedOnce) {
    noteOutputOpenedByThisRun();
    OutputIsValid = false;
    EXPECT_EQ(removeAndCapture(), "quiven: info: remove invalid output image \"" + OutputFileName + "\"\n");
    EXPECT_FALSE(fileExists(OutputFileName));
    // The removal also clears the opened mark, which is why the second call below finds nothing to
    // do and prints nothing.
    EXPECT_FALSE(outputOpenedByThisRun());
    EXPECT_EQ(removeAndCapture(), "");
}

TEST_F(ExitCleanupTest, RecordedNameIsTheOneThatWasOpened) {
    noteOutputOpenedByThisRun();
    // The name is recorded when the opening is noted. Changing OutputFileName afterwards must not
    // turn the removal towards another file.
    const std::string opened = OutputFileName;
    OutputFileName = directory.file("other.tif");
    writeFileContents(OutputFileName, "someone else's");
    OutputIsValid = false;
    removeAndCapture();
    EXPECT_FALSE(fileExists(opened));
    EXPECT_TRUE(fileExists(OutputFileName));
}

TEST_F(ExitCleanupTest, FailedRemovalIsAWarning) {
    noteOutputOpenedByThisRun();
    // With the file already gone the removal fails. The info line is printed all the same, so the
    // warning follows it.
    std::remove(OutputFileName.c_str());
    OutputIsValid = false;
    EXPECT_EQ(removeAndCapture(),
              "quiven: info: remove invalid output image \"" + OutputFileName +
                  "\"\n"
                  "quiven: warning: could not remove invalid output image \"" +
                  OutputFileName + "\": No such file or directory\n");
}

// The result's temporary replaces the output only through commitOutput; until then (also after
// the export set OutputIsValid) the exit routine removes the temporary and leaves the output.
TEST_F(ExitCleanupTest, TemporaryIsRenamedOnCommitAndRemovedOtherwise) {
    const std::string temporary = directory.file(".out-quiven.tif");
    writeFileContents(temporary, "new result");
    noteOutputTemporary(temporary, OutputFileName);
    EXPECT_EQ(outputWriteName(), temporary);
    OutputIsValid = true;
    // OutputIsValid is true here, yet the temporary goes: a complete export does not count until
    // it has been committed.
    EXPECT_EQ(removeAndCapture(), "quiven: info: remove invalid output image \"" + temporary + "\"\n");
    EXPECT_FALSE(fileExists(temporary));
    EXPECT_EQ(readFileContents(OutputFileName), "partial");

    // The exit routine has just removed the temporary, so the second round has to write and note
    // it again.
    writeFileContents(temporary, "new result");
    noteOutputTemporary(temporary, OutputFileName);
    OutputIsValid = false;
    commitOutput();  // no complete export yet: nothing happens
    EXPECT_TRUE(fileExists(temporary));
    OutputIsValid = true;
    commitOutput();
    EXPECT_EQ(readFileContents(OutputFileName), "new result");
    EXPECT_FALSE(fileExists(temporary));
    // After the commit nothing is left to clean up, and the name to write to is the output's own
    // again.
    EXPECT_EQ(removeAndCapture(), "");
    EXPECT_EQ(outputWriteName(), OutputFileName);

    // The commit above moved the file away and it is not written again, so this commit must fail
    // and throw.
    noteOutputTemporary(temporary, OutputFileName);  // a temporary that has gone
    try {
        commitOutput();
        ADD_FAILURE();
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write output file \"" + OutputFileName + "\": No such file or directory");
    }
    // It was true before the failed commit, so the failure itself must have cleared it.
    EXPECT_FALSE(OutputIsValid);
}

// The handler ends the process, so it runs in a child.
struct ChildOutcome {
    // Stays 0 when the child exits without being killed by a signal.
    int signalNumber = 0;
    std::string standardError;
};

// end, when given, takes the place of raising signalNumber.
ChildOutcome interruptChild(int signalNumber, bool outputComplete, bool opened,
                            const std::function<void()>& end = std::function<void()>()) {
    int errorPipe[2];
    EXPECT_EQ(pipe(errorPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        installInterruptHandlers();
        if (opened) {
            noteOutputOpenedByThisRun();
        }
        OutputIsValid = outputComplete;
        if (end) {
            end();
        } else {
            raise(signalNumber);
        }
        _exit(0);  // not reached when the handler re-raises
    }
    close(errorPipe[1]);
    ChildOutcome outcome;
    char buffer[512];
    ssize_t length;
    while ((length = read(errorPipe[0], buffer, sizeof buffer)) > 0) {
        outcome.standardError.append(buffer, static_cast<std::size_t>(length));
    }
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

TEST_F(ExitCleanupTest, SignalsRemoveTheIncompleteOutputAndEndTheProcessBySignal) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // The previous round removed the file, so each signal needs a new one.
        writeFileContents(OutputFileName, "partial");
        const ChildOutcome outcome = interruptChild(signalNumber, false, true);
        EXPECT_EQ(outcome.signalNumber, signalNumber);
        EXPECT_EQ(outcome.standardError, "\nquiven: interrupted\nquiven: info: remove invalid output image \"" +
                                             OutputFileName + "\"\n");
        EXPECT_FALSE(fileExists(OutputFileName));
    }
}

TEST_F(ExitCleanupTest, SignalAfterTheExportOrBeforeTheProbeLeavesTheFile) {
    // First the output is complete, then it is incomplete but was never opened by the run. Either
    // is enough for the file to stay, and the process still ends by the signal.
    ChildOutcome outcome = interruptChild(SIGINT, true, true);
    EXPECT_EQ(outcome.signalNumber, SIGINT);
    EXPECT_EQ(outcome.standardError, "\nquiven: interrupted\n");
    EXPECT_TRUE(fileExists(OutputFileName));

    outcome = interruptChild(SIGTERM, false, false);
    EXPECT_EQ(outcome.signalNumber, SIGTERM);
    EXPECT_EQ(outcome.standardError, "\nquiven: interrupted\n");
    EXPECT_TRUE(fileExists(OutputFileName));
}

TEST_F(ExitCleanupTest, SignalWithAFailedRemovalWarns) {
    std::remove(OutputFileName.c_str());
    const ChildOutcome outcome = interruptChild(SIGINT, false, true);
    EXPECT_EQ(outcome.signalNumber, SIGINT);
    EXPECT_EQ(outcome.standardError, "\nquiven: interrupted\nquiven: info: remove invalid output image \"" +
                                         OutputFileName + "\"\nquiven: warning: could not remove invalid output image \"" +
                                         OutputFileName + "\": No such file or directory\n");
}

// Whether the process reaches the sleeping state within ten seconds.
bool waitUntilSleeping(pid_t process) {
    const std::string statName = "/proc/" + std::to_string(process) + "/stat";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::ifstream stat(statName);
        std::string line;
        std::getline(stat, line);
        // The state follows the command name in parentheses, which may itself hold blanks.
        const std::string::size_type close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
        usleep(10000);
    }
    return false;
}

// A termination signal that arrives while the exit routine is removing the file (here: while
// its info line waits for room in a full pipe) must not leave the file behind.
TEST_F(ExitCleanupTest, SignalDuringTheExitRoutineStillLeavesNoFile) {
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    const int capacity = fcntl(errorPipe[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    int readyPipe[2];
    ASSERT_EQ(pipe(readyPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(errorPipe[1], STDERR_FILENO);
        close(errorPipe[0]);
        close(readyPipe[0]);
        const std::string filler(static_cast<std::size_t>(capacity), 'x');
        if (write(STDERR_FILENO, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
            _exit(2);
        }
        installInterruptHandlers();
        noteOutputOpenedByThisRun();
        OutputIsValid = false;
        if (write(readyPipe[1], "r", 1) != 1) _exit(2);
        removeIncompleteOutput();  // blocks in its first write until the parent reads
        _exit(0);
    }
    close(errorPipe[1]);
    close(readyPipe[1]);
    char ready = 0;
    ASSERT_EQ(read(readyPipe[0], &ready, 1), 1);
    close(readyPipe[0]);
    // From here the child's only way to sleep is the blocked write; a loaded machine may take
    // a while to get it there.
    ASSERT_TRUE(waitUntilSleeping(child));
    kill(child, SIGTERM);
    usleep(100000);
    std::string standardError;
    char buffer[4096];
    ssize_t length;
    while ((length = read(errorPipe[0], buffer, sizeof buffer)) > 0) {
        standardError.append(buffer, static_cast<std::size_t>(length));
    }
    close(errorPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(standardError.substr(static_cast<std::size_t>(capacity)),
              "quiven: info: remove invalid output image \"" + OutputFileName + "\"\n\nquiven: interrupted\n");
    EXPECT_FALSE(fileExists(OutputFileName));
}

// Recursion until the stack overflows, which the compiler can neither drop nor turn into a loop.
int overflowStack(volatile int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return (depth >= 0 ? overflowStack(depth + 1) : 0) + frame[0];
}

// A crash removes the incomplete output without the interrupt line and still ends the process
// by its signal: raised ones, a write to an unmapped page, and a stack overflow, whose handler
// needs a stack of its own.
TEST_F(ExitCleanupTest, CrashSignalsRemoveTheIncompleteOutputAndEndTheProcessBySignal) {
    const std::string removal = "quiven: info: remove invalid output image \"" + OutputFileName + "\"\n";
    struct Case {
        const char* what;
        int signalNumber;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"SIGSEGV", SIGSEGV, nullptr},
        {"SIGBUS", SIGBUS, nullptr},
        {"SIGFPE", SIGFPE, nullptr},
        {"SIGILL", SIGILL, nullptr},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"unmapped page", SIGSEGV,
         [] {
             void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile int*>(page) = 1;
         }},
        {"stack overflow", SIGSEGV, [] { overflowStack(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileContents(OutputFileName, "partial");
        const ChildOutcome outcome = interruptChild(c.signalNumber, false, true, c.end);
        EXPECT_EQ(outcome.signalNumber, c.signalNumber);
        EXPECT_EQ(outcome.standardError, removal);
        EXPECT_FALSE(fileExists(OutputFileName));
    }
    // After a complete export the file stays.
    writeFileContents(OutputFileName, "complete");
    const ChildOutcome outcome = interruptChild(SIGSEGV, true, true);
    EXPECT_EQ(outcome.signalNumber, SIGSEGV);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_TRUE(fileExists(OutputFileName));
}

}  // namespace
