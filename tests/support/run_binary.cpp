/*
 * Starts a program in a child process, collects what it writes to its two output streams and
 * reports how it ended. Both streams arrive through pipes: an optional callback may first consume
 * part of standard error, then a poll loop drains the rest until both pipes close, and only then
 * is the child reaped. Small file helpers complete the set.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const WhileRunning& whileRunning) {
    // An empty callback is allowed; the reader argument is dropped because plain callers do not
    // wait for diagnostics.
    return runProgramWatching(program, arguments, workingDirectory, [&](pid_t child, const ReadErrorUntil&) {
        if (whileRunning) {
            whileRunning(child);
        }
    });
}

RunResult runProgramWatching(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory, const WhileWatching& whileWatching,
                             const std::function<void()>& inChild) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> strings;
    strings.push_back(program);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    // The pointers refer into strings, so they are taken only once that vector is complete, and
    // before the fork so that the child need not allocate.
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(&s[0]);
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        if (input >= 0) {
            dup2(input, STDIN_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // The change of directory precedes execv, so a relative program path is resolved inside
        // workingDirectory.
        if (chdir(workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        unsetenv("POSIXLY_CORRECT");
        if (inChild) {
            inChild();
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // While the parent held a write end open, its reads would never see the end of the stream.
    close(out[1]);
    close(err[1]);
    RunResult result;
    bool errorOpen = true;
    const ReadErrorUntil readErrorUntil = [&](const std::string& text) {
        // Searching everything read so far finds text split across two reads, and returns at once
        // if it has already arrived.
        while (result.standardError.find(text) == std::string::npos) {
            if (!errorOpen) {
                return false;
            }
            char buffer[4096];
            const ssize_t length = read(err[0], buffer, sizeof buffer);
            if (length > 0) {
                result.standardError.append(buffer, static_cast<std::size_t>(length));
            } else if (length == 0 || errno != EINTR) {
                errorOpen = false;
            }
        }
        return true;
    };
    if (whileWatching) {
        whileWatching(child, readErrorUntil);
    }

    struct pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* targets[2] = {&result.standardOutput, &result.standardError};
    int openStreams = 2;
    if (!errorOpen) {
        close(err[0]);
        // poll ignores negative descriptors, so a finished stream can stay in the array.
        streams[1].fd = -1;
        --openStreams;
    }
    // Watching both pipes together keeps the child from blocking on a full one while the other is
    // being read.
    while (openStreams > 0) {
        if (poll(streams, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so the stream is closed only when
            // read returns 0 or fails.
            if (streams[i].fd >= 0 && (streams[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                const ssize_t length = read(streams[i].fd, buffer, sizeof buffer);
                if (length > 0) {
                    targets[i]->append(buffer, static_cast<std::size_t>(length));
                } else if (length == 0 || errno != EINTR) {
                    close(streams[i].fd);
                    streams[i].fd = -1;
                    --openStreams;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only the matching field is set; the other keeps its default.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalNumber = WTERMSIG(status);
    }
    return result;
}

std::string readFileContents(const std::string& fileName) {
    std::ifstream stream(fileName, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

void writeFileContents(const std::string& fileName, const std::string& content) {
    std::ofstream stream(fileName, std::ios::binary | std::ios::trunc);
    stream << content;
}

// True for directories as well; any failure of stat, such as a dangling symbolic link, gives
// false.
bool fileExists(const std::string& fileName) {
    struct stat info;
    return stat(fileName.c_str(), &info) == 0;
}
