/*
 * Exercises the UDP messenger over loopback, with a Peer socket on the other end that sends raw
 * datagrams or catches what udpComm sends. Recorder subclasses udpComm to log each decoded text
 * and its sender under a mutex and to wake waiters. On the wire each text travels Base64-encoded,
 * and one send puts out two identical datagrams. The receive loop runs between startReceiving and
 * stopReceiving, and tests that listen call waitUntilListening first.
 */
#include "toolkit/net/udpComm.h"

#include "engine/base/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Bound for waits on the network and on threads; reaching it means the test failed.
constexpr auto kPatience = 10s;

// A UDP socket on loopback at a port of its own: the other end of the tests.
class Peer {
public:
    Peer() {
        socketId = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = loopback(0);
        // Port 0 lets the kernel pick a free port, and getsockname then reads which one it gave,
        // so each Peer has its own.
        bind(socketId, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(socketId, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        // With this timeout recv fails after kPatience instead of blocking forever, so receive
        // returns false when an expected datagram never comes.
        timeval timeout{};
        timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kPatience).count();
        setsockopt(socketId, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~Peer() { close(socketId); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    // The next datagram, whole; false when none came.
    bool receive(std::string& datagram) {
        // Larger than any datagram these tests send: the longest, 700 bytes encoded, is 936.
        char buffer[4096];
        const ssize_t received = recv(socketId, buffer, sizeof(buffer), 0);
        if (received < 0) {
            return false;
        }
        datagram.assign(buffer, static_cast<size_t>(received));
        return true;
    }

    void sendTo(uint16_t destination, const std::string& bytes) {
        const sockaddr_in address = loopback(destination);
        sendto(socketId, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address));
    }

    int socketId = -1;
    uint16_t port = 0;
};

// A port that nothing listens on right now.
uint16_t freePort() {
    // The probe socket closes when this returns, which frees its port for the caller to bind.
    Peer probe;
    return probe.port;
}

struct Message {
    std::string text;
    unsigned int sender;
};

// Writes down what arrives.
class Recorder : public NSUI::udpComm {
public:
    Recorder(uint16_t port, int32_t maxLength) : udpComm(port, maxLength) {}
    ~Recorder() override { stopReceiving(); }

    // Records under the lock and notifies after releasing it. stopOnText is checked only after
    // recording, so the stopping text is counted too.
    void onReceive(const char* text, unsigned int senderAddress, unsigned short) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            messages.push_back({text, senderAddress});
        }
        arrived.notify_all();
        if (!stopOnText.empty() && stopOnText == text) {
            stopReceiving();
        }
    }

    // Waits until the text has arrived `count` times in all.
    bool waitFor(const std::string& text, size_t count = 1) {
        // The predicate runs under the lock on each wakeup, so texts that arrived before the call
        // count at once.
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, kPatience, [&] { return countLocked(text) >= count; });
    }

    size_t count(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex);
        return countLocked(text);
    }

    std::vector<Message> received() {
        std::lock_guard<std::mutex> guard(mutex);
        return messages;
    }

    // Sends a probe until one arrives: from then on the loop is listening.
    bool waitUntilListening(Peer& peer) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Encoded because the loop decodes each datagram before onReceive; the probe is recorded
        // like any other text.
        const std::string probe = cocos2d::safeBase64EncodeString("probe");
        while (std::chrono::steady_clock::now() < deadline) {
            // Resent every 10 ms because a probe sent before the loop has bound its port is
            // dropped.
            peer.sendTo(port, probe);
            std::unique_lock<std::mutex> lock(mutex);
            if (arrived.wait_for(lock, 10ms, [&] { return countLocked("probe") > 0; })) {
                return true;
            }
        }
        return false;
    }

    // Datagrams from this port (host order) are passed by unread; -1 for none.
    bool admitsSender(unsigned int, unsigned short senderPort) override {
        // Counts every call, admitted or not. senderPort arrives in network order, hence ntohs
        // before the comparison.
        asked += 1;
        return int(ntohs(senderPort)) != refusedPort.load();
    }

    // A text that makes onReceive itself stop the loop.
    std::string stopOnText;
    std::atomic<int> refusedPort{-1};
    std::atomic<int> asked{0};

private:
    size_t countLocked(const std::string& text) const {
        size_t found = 0;
        for (const Message& message : messages) {
            found += message.text == text ? 1 : 0;
        }
        return found;
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Message> messages;
};

// Polls every millisecond for loops that end on their own; true once receiving is false.
bool waitUntilNotReceiving(const NSUI::udpComm& comm) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (comm.receiving && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return !comm.receiving;
}

// The send socket stays -1 until the first send, and no loop runs before startReceiving.
TEST(udpCommTest, FreshObjectHasNoSocketAndNoLoop) {
    NSUI::udpComm comm(12389, 1024);
    EXPECT_EQ(comm.sendSocket, -1);
    EXPECT_FALSE(comm.stopRequested);
    EXPECT_FALSE(comm.receiving);
}

TEST(udpCommTest, EachSendPutsTwoIdenticalDatagramsOfExactlyTheEncodedText) {
    // Includes an empty text, multibyte UTF-8 and a long text: 700 bytes encode to 4 × 234 = 936,
    // still below 1024.
    const std::vector<std::string> texts = {"hello", "", "{\"name\":\"Zhāng 张\",\"port\":1}",
                                            std::string(700, 'x')};
    Peer peer;
    NSUI::udpComm sender(peer.port, 1024);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(sender.send("127.0.0.1", text.c_str()), 0);
        EXPECT_GE(sender.sendSocket, 0);
        const std::string expected = cocos2d::safeBase64EncodeString(text);
        // Both copies must arrive before the next text is sent, so a lost or extra copy shows up
        // as a mismatch.
        for (int copy = 0; copy < 2; ++copy) {
            std::string datagram;
            ASSERT_TRUE(peer.receive(datagram));
            EXPECT_EQ(datagram, expected);
        }
    }
}

TEST(udpCommTest, EncodedTextMustBeShorterThanTheMaximumLength) {
    // "abcdef" encodes to 8 bytes.
    struct Case {
        int32_t maxLength;
        int expected;
    };
    // An 8-byte encoding passes with a maxLength of 9 but not with 8, so the encoded length must
    // be strictly below it.
    const std::vector<Case> cases = {{9, 0}, {8, -4}, {1, -4}};
    Peer peer;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.maxLength);
        NSUI::udpComm sender(peer.port, test.maxLength);
        EXPECT_EQ(sender.send("127.0.0.1", "abcdef"), test.expected);
        // Whatever comes first shows whether the refused text went out.
        sender.maxLength = 1024;
        ASSERT_EQ(sender.send("127.0.0.1", "marker"), 0);
        const std::vector<std::string> expected =
            test.expected == 0
                ? std::vector<std::string>{"YWJjZGVm", "YWJjZGVm", "bWFya2Vy", "bWFya2Vy"}
                : std::vector<std::string>{"bWFya2Vy", "bWFya2Vy"};
        for (const std::string& datagram : expected) {
            std::string received;
            ASSERT_TRUE(peer.receive(received));
            EXPECT_EQ(received, datagram);
        }
    }
}

TEST(udpCommTest, NullArgumentsAreRefused) {
    NSUI::udpComm sender(freePort(), 1024);
    EXPECT_EQ(sender.send(nullptr, "text"), -3);
    EXPECT_EQ(sender.send("127.0.0.1", nullptr), -3);
}

TEST(udpCommTest, ReceiverDecodesEveryDatagramAndNamesTheSender) {
    Peer peer;
    Recorder receiver(freePort(), 1024);
    receiver.startReceiving();
    ASSERT_TRUE(receiver.waitUntilListening(peer));

    NSUI::udpComm sender(receiver.port, 1024);
    ASSERT_EQ(sender.send("127.0.0.1", "{\"hello\":1}"), 0);
    // Two arrivals are awaited because each send puts out two datagrams.
    EXPECT_TRUE(receiver.waitFor("{\"hello\":1}", 2));

    ASSERT_EQ(sender.send("127.0.0.1", ""), 0);
    EXPECT_TRUE(receiver.waitFor("", 2));

    for (const Message& message : receiver.received()) {
        // The sender address comes in network byte order.
        EXPECT_EQ(message.sender, htonl(INADDR_LOOPBACK));
    }
}

// The receiver is asked about each datagram's sender before it is decoded; one it refuses
// never reaches onReceive, and the loop goes on with the others.
TEST(udpCommTest, ADatagramOfARefusedSenderIsPassedByUnread) {
    Peer peer;
    Peer refused;
    Recorder receiver(freePort(), 1024);
    receiver.refusedPort = refused.port;
    receiver.startReceiving();
    ASSERT_TRUE(receiver.waitUntilListening(peer));
    const int askedBefore = receiver.asked.load();
    for (int round = 0; round < 3; ++round) {
        refused.sendTo(receiver.port, cocos2d::safeBase64EncodeString("refused"));
        peer.sendTo(receiver.port, cocos2d::safeBase64EncodeString("heard"));
        ASSERT_TRUE(receiver.waitFor("heard", size_t(round + 1)));
    }
    EXPECT_EQ(receiver.count("refused"), 0u);
    // Every datagram was asked about, the refused ones included.
    EXPECT_GE(receiver.asked.load() - askedBefore, 6);
}

TEST(udpCommTest, DatagramBytesAreTakenUpToTheFirstZeroOrTheBufferEnd) {
    struct Case {
        const char* name;
        std::string datagram;
        std::string expected;
    };
    // The receive buffer holds 16 bytes.
    const std::vector<Case> cases = {
        {"fills the buffer, no zero", "YWJjZGVmZ2hpamts", "abcdefghijkl"},
        {"longer than the buffer", "YWJjZGVmZ2hpamtsbW5v", "abcdefghijkl"},
        {"zero inside", std::string("YWJj\0Zm9v", 8), "abc"},
        {"not Base64", "%%not base64%%", ""},
        {"bad padding", "YW=j", ""},
    };
    Peer peer;
    // The 16 given here sizes that buffer. The 20-byte datagram is cut to its first 16 bytes and
    // so yields the same text as the 16-byte one.
    Recorder receiver(freePort(), 16);
    receiver.startReceiving();
    ASSERT_TRUE(receiver.waitUntilListening(peer));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Counting first matters because two cases expect "" and two expect the same twelve
        // letters.
        const size_t before = receiver.count(test.expected);
        peer.sendTo(receiver.port, test.datagram);
        EXPECT_TRUE(receiver.waitFor(test.expected, before + 1));
    }
    // Garbage does not end the loop.
    peer.sendTo(receiver.port, cocos2d::safeBase64EncodeString("still here"));
    EXPECT_TRUE(receiver.waitFor("still here"));
}

TEST(udpCommTest, StopEndsTheLoopAndALaterStartListensAgain) {
    Peer peer;
    Recorder receiver(freePort(), 1024);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The same object restarts after each stop. stopReceiving returns only once receiving is
        // false, and stopRequested then stays true.
        receiver.startReceiving();
        EXPECT_TRUE(receiver.receiving);
        ASSERT_TRUE(receiver.waitUntilListening(peer));
        receiver.stopReceiving();
        EXPECT_FALSE(receiver.receiving);
        EXPECT_TRUE(receiver.stopRequested);
    }
}

TEST(udpCommTest, StopWithoutTrafficOrWithoutStartReturns) {
    // Stop must return both on an object that never started and on a loop that no datagram has
    // woken.
    Recorder idle(freePort(), 1024);
    idle.stopReceiving();
    EXPECT_FALSE(idle.receiving);

    Recorder quiet(freePort(), 1024);
    quiet.startReceiving();
    quiet.stopReceiving();
    EXPECT_FALSE(quiet.receiving);
}

TEST(udpCommTest, ConcurrentStartsRunOneLoop) {
    Peer peer;
    Recorder receiver(freePort(), 1024);
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i) {
        starters.emplace_back([&receiver] { receiver.startReceiving(); });
    }
    for (std::thread& starter : starters) {
        starter.join();
    }
    ASSERT_TRUE(receiver.waitUntilListening(peer));
    // After eight racing starts, one stop must end the loop and clear receiving.
    receiver.stopReceiving();
    EXPECT_FALSE(receiver.receiving);
}

TEST(udpCommTest, StopFromInsideOnReceiveEndsTheLoop) {
    Peer peer;
    Recorder receiver(freePort(), 1024);
    receiver.stopOnText = "last";
    receiver.startReceiving();
    ASSERT_TRUE(receiver.waitUntilListening(peer));
    // onReceive calls stopReceiving on the loop's own thread, and the loop must still end.
    peer.sendTo(receiver.port, cocos2d::safeBase64EncodeString("last"));
    EXPECT_TRUE(receiver.waitFor("last"));
    EXPECT_TRUE(waitUntilNotReceiving(receiver));
}

TEST(udpCommTest, LoopThatCannotBindEndsByItselfAndCanBeStartedAgain) {
    Peer peer;
    {
        // The peer holds the port.
        Peer occupier;
        // occupier holds this port, so the loop cannot bind and must end by itself.
        Recorder receiver(occupier.port, 1024);
        receiver.startReceiving();
        EXPECT_TRUE(waitUntilNotReceiving(receiver));
        // port is read at the next start, so a fresh one lets the same object listen.
        receiver.port = freePort();
        receiver.startReceiving();
        EXPECT_TRUE(receiver.waitUntilListening(peer));
    }
    // With a maxLength of 0 the loop must also end by itself.
    NSUI::udpComm unusable(freePort(), 0);
    unusable.startReceiving();
    EXPECT_TRUE(waitUntilNotReceiving(unusable));
}

}  // namespace
