#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bench/RowWait.h"
#include "tests/support/bench/SmokeRun.h"

extern char** environ;

namespace benchsupport {

// A script that drives the whole program for a benchmark (bench/*_program.py), with a pipe to
// its standard input and one from its standard output. It runs in a process group of its own
// with the display and the program it starts, so that a wait that gives up ends all of them, and
// every wait on it takes a deadline.
class DriverScript {
public:
    using Clock = std::chrono::steady_clock;

    // How long a whole run of a driver may take: its own waits are bounded, this bounds the
    // benchmark's wait on it. Under CTest's time-out in the smoke run.
    static std::chrono::seconds limit() {
        return smokeRun() ? std::chrono::seconds(240) : std::chrono::seconds(1800);
    }

    DriverScript() = default;
    ~DriverScript() { end(); }
    DriverScript(const DriverScript&) = delete;
    DriverScript& operator=(const DriverScript&) = delete;

    // Starts `arguments` (the program first, looked up on the path); false when it did not.
    bool start(const std::vector<std::string>& arguments) {
        // A driver that ended before a write makes the write fail (write() false), which the
        // row reports, rather than end the benchmark with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const int failed =
            posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (failed != 0) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // The next line of its output, without its end; false at the output's end or, with
    // timedOut(), when no whole line came by the deadline.
    bool readLine(std::string& line, Clock::time_point deadline) {
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return true;
            }
            if (output_ < 0) {
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd ready = {output_, POLLIN, 0};
            const int polled =
                poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (polled < 0 && errno != EINTR) {
                return false;
            }
            if (polled <= 0) {
                continue;
            }
            char block[512];
            const ssize_t got = read(output_, block, sizeof block);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                close(output_);
                output_ = -1;
                if (!pending_.empty()) {
                    line.swap(pending_);
                    pending_.clear();
                    return true;
                }
                return false;
            }
            pending_.append(block, static_cast<std::size_t>(got));
        }
    }

    // Whether a read gave up at its deadline.
    bool timedOut() const { return timedOut_; }

    // Writes to its input; false when it could not.
    bool write(const std::string& text) {
        return input_ >= 0 &&
               ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Closes both pipes and waits for its end by the deadline; true when it exited with status
    // 0. When it has not ended by then, it is ended with its group (timedOut() then holds).
    bool finish(Clock::time_point deadline) {
        closePipes();
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        while (Clock::now() < deadline) {
            const pid_t reaped = waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (reaped < 0 && errno != EINTR) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        timedOut_ = true;
        end();
        return false;
    }

    // Finishes it (see finish) once its output is read, and says why its row fails: it did not
    // end by the deadline, it failed, or it gave no figures (`figures` false). Empty when none.
    std::string rowError(Clock::time_point deadline, bool figures) {
        const bool ended = !timedOut_ && finish(deadline);
        if (timedOut_) {
            return waitedFor("the driver's end (see its output above)", limit());
        }
        if (!ended || !figures) {
            return "the driver failed (see its output above)";
        }
        return std::string();
    }

private:
    void closePipes() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (output_ >= 0) {
            close(output_);
            output_ = -1;
        }
    }

    // Ends the group that still runs: a terminate, then a kill a few seconds later; reaped.
    void end() {
        closePipes();
        if (pid_ <= 0) {
            return;
        }
        kill(-pid_, SIGTERM);
        const auto killAt = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < killAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    bool timedOut_ = false;
};

}  // namespace benchsupport
