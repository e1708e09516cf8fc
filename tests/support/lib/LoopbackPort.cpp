#include "tests/support/lib/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bvtest {

namespace {

constexpr int kLowestPort = 10000;
constexpr int kHighestPort = 65535;

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// The ranges ports are drawn from: everything from kLowestPort up that the kernel does not hand
// out as source ports; the whole span when its ephemeral range leaves nothing outside.
std::vector<std::pair<int, int>> portRanges() {
    int ephemeralFirst = 32768;
    int ephemeralLast = 60999;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    int last = 0;
    if (in >> first >> last && first <= last) {
        ephemeralFirst = first;
        ephemeralLast = last;
    }
    std::vector<std::pair<int, int>> ranges;
    if (ephemeralFirst - 1 >= kLowestPort) {
        ranges.emplace_back(kLowestPort, ephemeralFirst - 1);
    }
    if (ephemeralLast + 1 <= kHighestPort) {
        ranges.emplace_back(std::max(ephemeralLast + 1, kLowestPort), kHighestPort);
    }
    if (ranges.empty()) {
        ranges.emplace_back(kLowestPort, kHighestPort);
    }
    return ranges;
}

// Whether a socket of the type can be bound to the port on every address. Without SO_REUSEADDR
// the bind also fails while connections of an earlier server linger in TIME_WAIT.
bool bindable(int port, int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address = loopbackAddress(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

// The ports this process holds, each by an exclusive flock on its open lock file.
class PortReservations {
public:
    PortReservations() : ranges_(portRanges()), random_(std::random_device{}() ^ getpid()) {}

    ~PortReservations() {
        for (const auto& held : held_) {
            close(held.second);
        }
    }

    PortReservations(const PortReservations&) = delete;
    PortReservations& operator=(const PortReservations&) = delete;

    int reserveOne() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (mkdir(kPortLockFolder, 0777) == 0) {
            // Every user's tests share the folder: the mode is not left to the umask.
            chmod(kPortLockFolder, 0777);
        }
        int span = 0;
        for (const auto& range : ranges_) {
            span += range.second - range.first + 1;
        }
        // From a random place, so that processes starting together seldom try the same ports.
        const int start = std::uniform_int_distribution<int>(0, span - 1)(random_);
        for (int step = 0; step < std::min(span, kAttempts); ++step) {
            const int port = nth((start + step) % span);
            const int fd = reserve(port);
            if (fd < 0) {
                continue;
            }
            held_.emplace_back(port, fd);
            if (held_.size() > static_cast<std::size_t>(kPortsKept)) {
                close(held_.front().second);
                held_.pop_front();
            }
            return port;
        }
        return 0;
    }

private:
    static constexpr int kAttempts = 4096;

    int nth(int index) const {
        for (const auto& range : ranges_) {
            const int size = range.second - range.first + 1;
            if (index < size) {
                return range.first + index;
            }
            index -= size;
        }
        return 0;
    }

    // The open lock file of the port, locked; -1 when another holds it or the port is in use.
    static int reserve(int port) {
        const std::string path = std::string(kPortLockFolder) + "/" + std::to_string(port);
        // Opened for reading: a file another user made serves as well.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd < 0) {
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !bindable(port, SOCK_STREAM) ||
            !bindable(port, SOCK_DGRAM)) {
            close(fd);
            return -1;
        }
        return fd;
    }

    std::mutex mutex_;
    const std::vector<std::pair<int, int>> ranges_;
    std::mt19937 random_;
    std::deque<std::pair<int, int>> held_;
};

}  // namespace

int freeLoopbackPort(bool) {
    static PortReservations reservations;
    return reservations.reserveOne();
}

bool waitForLoopbackPort(int port, int attempts, int intervalMilliseconds) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopbackAddress(port);
        const bool open = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                             sizeof(address)) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (open) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMilliseconds));
    }
    return false;
}

TakenPort::TakenPort(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in address = loopbackAddress(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 1) != 0) {
        release();
    }
}

TakenPort::~TakenPort() {
    release();
}

void TakenPort::release() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace bvtest
