// The ports the suites and the end-to-end scenarios give their servers: outside the kernel's
// ephemeral range, and reserved against every other process that draws from either helper.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"

extern char** environ;

namespace {

// Whether a process other than the holder could take the port's lock now.
bool lockable(int port) {
    const std::string path = std::string(bvtest::kPortLockFolder) + "/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

bool outsideEphemeralRange(int port) {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    int last = 0;
    in >> first >> last;
    return port < first || port > last;
}

std::vector<int> numbers(const std::string& line) {
    std::vector<int> values;
    std::istringstream words(line);
    int value = 0;
    while (words >> value) {
        values.push_back(value);
    }
    return values;
}

// The end-to-end harness in a python3 process of its own, which reports whether it could
// reserve each of `theirs`, then reserves five ports with free_port() and holds them until its
// standard input closes.
class HarnessProcess {
public:
    explicit HarnessProcess(const std::vector<int>& theirs) {
        std::string script =
            "import sys\n"
            "sys.path.insert(0, '" BV_E2E_HARNESS_DIR "')\n"
            "import harness\n"
            "print(' '.join('taken' if harness._reserve(int(p)) is None else 'free'"
            " for p in sys.argv[1:]))\n"
            "print(' '.join(str(harness.free_port()) for _ in range(5)), flush=True)\n"
            "sys.stdin.read()\n";
        std::vector<std::string> arguments = {"python3", "-c", script};
        for (int port : theirs) {
            arguments.push_back(std::to_string(port));
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int output[2];
        int input[2];
        if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        close(input[0]);
        lines_ = fdopen(output[0], "r");
        stdin_ = input[1];
    }

    ~HarnessProcess() {
        close(stdin_);
        if (lines_ != nullptr) {
            std::fclose(lines_);
        }
        if (pid_ > 0) {
            const bvtest::WaitLimit limit("the harness's end");
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    std::string line() {
        const bvtest::WaitLimit limit("the harness's next line");
        char buffer[512] = {};
        return lines_ != nullptr && std::fgets(buffer, sizeof(buffer), lines_) != nullptr
                   ? std::string(buffer)
                   : std::string();
    }

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
    int stdin_ = -1;
};

}  // namespace

TEST(LoopbackPortTest, PortsLieOutsideTheEphemeralRangeAndStayReservedUntilManyMoreAreDrawn) {
    std::vector<int> drawn;
    std::set<int> distinct;
    for (int i = 0; i <= bvtest::kPortsKept; ++i) {
        const int port = bvtest::freeLoopbackPort(i % 2 == 1);
        ASSERT_GT(port, 0);
        EXPECT_TRUE(outsideEphemeralRange(port)) << port;
        drawn.push_back(port);
        distinct.insert(port);
    }
    EXPECT_EQ(distinct.size(), drawn.size());
    // The oldest is let go once kPortsKept newer ones are held; every newer one is still held.
    EXPECT_TRUE(lockable(drawn.front()));
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_FALSE(lockable(drawn[i])) << drawn[i];
    }
}

TEST(LoopbackPortTest, TheSuitesAndTheScenariosNeverHandOutTheSamePort) {
    std::vector<int> ours;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(bvtest::freeLoopbackPort());
    }
    HarnessProcess harness(ours);
    EXPECT_EQ(harness.line(), "taken taken taken taken taken\n");
    const std::vector<int> theirs = numbers(harness.line());
    ASSERT_EQ(theirs.size(), 5u);
    for (int port : theirs) {
        EXPECT_TRUE(outsideEphemeralRange(port)) << port;
        EXPECT_FALSE(lockable(port)) << port;
        EXPECT_EQ(std::count(ours.begin(), ours.end(), port), 0) << port;
    }
}
