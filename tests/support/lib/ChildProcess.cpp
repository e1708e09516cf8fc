/*
 * Starts a program with posix_spawnp, with its standard output opened on a log file and its
 * standard error duplicated onto that output. Its environment is the parent's, except that
 * TCP_NODELAY=1 and a TMPDIR in a fresh TempDir replace any inherited values. While pid_ is
 * positive the child has not been reaped; reaped() sets pid_ to -1 and records the exit code.
 * wait() blocks, finished() polls, stop() and kill() signal and then wait, and the destructor
 * stops the program, so the temporary folder goes only after the child has been reaped.
 */
#include "tests/support/lib/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "tests/support/lib/TempDir.h"
#include "tests/support/lib/WaitLimit.h"

extern char** environ;

namespace bvtest {

// Members are destroyed after this body runs, so temporary_ is removed only once the program is
// signalled and reaped.
ChildProcess::~ChildProcess() {
    stop();
}

// The exchange leaves -1 in the source, so its destructor cannot signal a process that now belongs
// to this object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(other.exitCode_),
      program_(std::move(other.program_)), temporary_(std::move(other.temporary_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process this object held is stopped and reaped first; otherwise it would be lost
        // without a wait.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = other.exitCode_;
        program_ = std::move(other.program_);
        temporary_ = std::move(other.temporary_);
    }
    return *this;
}

bool ChildProcess::start(const std::vector<std::string>& arguments, const std::string& logPath,
                         LogMode mode) {
    // argv[0] is needed to spawn, and a running program must not be overwritten by a second start.
    if (arguments.empty() || pid_ > 0) {
        return false;
    }
    // Each start gets a new folder, and assigning it removes the folder of an earlier, finished
    // run.
    temporary_ = std::make_unique<TempDir>("child");
    std::vector<std::string> environment = {"TCP_NODELAY=1",
                                            "TMPDIR=" + temporary_->path().string()};
    // The parent's entries with the same two names are dropped, so each name appears once, with
    // the value set above.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TCP_NODELAY=", 12) != 0 &&
            std::strncmp(*entry, "TMPDIR=", 7) != 0) {
            environment.emplace_back(*entry);
        }
    }
    // These pointers refer to the strings in arguments and environment, which outlive the spawn
    // call; posix_spawnp takes non-const char pointers, hence the casts.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The static run helpers use Append so that successive runs pile up in one log; start defaults
    // to Truncate.
    const int flags = O_WRONLY | O_CREAT | (mode == LogMode::Append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), flags, 0644);
    // Duplicating standard output onto standard error sends both streams to the one log, in the
    // order they are written.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp searches PATH when argv[0] has no slash, and returns an error number instead of
    // setting errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    pid_ = pid;
    // Stays -1 until reaped() finds a normal exit.
    exitCode_ = -1;
    program_ = arguments.front();
    return true;
}

void ChildProcess::reaped(int status) {
    pid_ = -1;
    // A program that ended by a signal, for example after stop(), records -1 and not a code.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::wait() {
    if (pid_ <= 0) {
        // With no live child, this returns the code recorded by the last reap, or -1.
        return exitCode_;
    }
    const WaitLimit limit("the end of " + program_);
    int status = 0;
    // Waits interrupted by a signal are retried; any other failure forgets the child and reports
    // -1.
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            exitCode_ = -1;
            return exitCode_;
        }
    }
    reaped(status);
    return exitCode_;
}

bool ChildProcess::finished() {
    if (pid_ <= 0) {
        return true;
    }
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the call does not block.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped(status);
        return true;
    }
    return false;
}

void ChildProcess::signalAndWait(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
        wait();
    }
}

void ChildProcess::stop() {
    signalAndWait(SIGTERM);
}

void ChildProcess::kill() {
    signalAndWait(SIGKILL);
}

// The log lives in a TempDir that is removed when this returns, after it has been read; output is
// empty when no log was written.
int ChildProcess::run(const std::vector<std::string>& arguments, std::string& output) {
    TempDir folder;
    const std::string log = (folder / "output.log").string();
    const int code = run(arguments, log);
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
}

int ChildProcess::run(const std::vector<std::string>& arguments, const std::string& logPath) {
    ChildProcess process;
    if (!process.start(arguments, logPath, LogMode::Append)) {
        return -1;
    }
    return process.wait();
}

}  // namespace bvtest
