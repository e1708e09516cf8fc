#pragma once

namespace bvtest {

// A port for a server a test starts on loopback (TCP, or UDP with `udp`) that no other process
// can be handed before the server listens; 0 when none could be had. It lies outside the
// kernel's ephemeral range, from which every outgoing connection on the machine draws its source
// port, is reserved across processes by a lock on a file named after it in kPortLockFolder, held
// until this process ends or has reserved kPortsKept more, and was free for TCP and UDP on every
// address when reserved. tests/e2e/harness.py's free_port() follows the same scheme with the
// same folder and range, so that the two never hand out the same port.
int freeLoopbackPort(bool udp = false);

inline constexpr const char* kPortLockFolder = "/tmp/bvtest-ports";
inline constexpr int kPortsKept = 256;

// Waits until something accepts connections on the loopback port, polling every interval up to
// the given number of attempts (20 s by default).
bool waitForLoopbackPort(int port, int attempts = 200, int intervalMilliseconds = 100);

// Holds a TCP port on every address, bound and listening, as another program would, until it
// goes or is released.
class TakenPort {
public:
    explicit TakenPort(int port);
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    bool taken() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

}  // namespace bvtest
