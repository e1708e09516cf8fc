#include "ServiceFixture.h"
#include "engine/base/Base64.h"
#include "studydb/PeerInbox.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using studydbtest::ServiceTest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep freed memory back and add their own: the resident size tells
// nothing about the program there.
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

// Resident memory of this process in bytes.
long long residentBytes() {
    long long pages = 0;
    long long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The text of a valid discovery message from a peer that has never been heard before, from a
// device of `userid` when one is given.
std::string floodText(int number, const std::string& userid = std::string()) {
    std::string text;
    NSUI::UIJson::setString(text, "ip",
                            "10.9." + std::to_string(number / 250 % 250) + "." +
                                std::to_string(number % 250 + 1));
    NSUI::UIJson::setString(text, "name", "flood");
    NSUI::UIJson::setString(text, "command", "response");
    NSUI::UIJson::setString(text, "device", "2");
    NSUI::UIJson::setString(text, "appid", "flood-" + std::to_string(number));
    NSUI::UIJson::setString(text, "msg", "dicom_node_recognize");
    if (!userid.empty()) {
        NSUI::UIJson::setString(text, "userid", userid);
    }
    return text;
}

// That message as a datagram carries it.
std::string floodMessage(int number) {
    return cocos2d::safeBase64EncodeString(floodText(number));
}

}  // namespace

// A flood of valid messages on loopback, each from a new peer, while the program runs its frames:
// what waits for the main thread stays bounded, and once the flood ends the node list is
// current and a real peer that pings right after it is listed at once.
TEST_F(ServiceTest, ADiscoveryFloodKeepsMemoryBoundedAndDelaysNoRealPeer) {
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    NSUI::sniffer* own = NSUI::sniffer::getInstance();
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return own->receiving.load(); }));
    const uint16_t port = own->port;
    // Settles what the first frames allocate before the baseline is taken.
    studydbtest::pumpFrames();

    const int flood = 300000;
    const long long before = residentBytes();
    std::atomic<bool> flooding{true};
    std::thread sender([&] {
        const int socketId = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(port);
        for (int i = 0; i < flood; ++i) {
            const std::string text = floodMessage(i);
            sendto(socketId, text.data(), text.size(), 0,
                   reinterpret_cast<const sockaddr*>(&target), sizeof(target));
        }
        close(socketId);
        flooding = false;
    });
    std::size_t mostWaiting = 0;
    studydbtest::pumpInRealTimeUntil(
        [&] { return !flooding.load(); }, 600.0,
        [&] { mostWaiting = std::max(mostWaiting, own->pendingPeers()); });
    sender.join();
    const long long growth = residentBytes() - before;

    // A real peer on its own port pings right after the flood.
    NSUI::sniffer::setAppIdentifierSource([] { return std::string("real-peer"); });
    NSUI::sniffer peer(static_cast<uint16_t>(bvtest::freeLoopbackPort(true)), port);
    studydb::LocalNetwork::Source peerNetwork;
    peerNetwork.info = [](std::string& host, std::string& addresses) {
        host = "ward";
        addresses = "127.0.0.3";
    };
    peerNetwork.subnetAddresses = [](std::vector<std::string>& addresses) {
        addresses = {"127.0.0.1"};
    };
    peerNetwork.hasColon = [] { return false; };
    peer.setNetworkSource(peerNetwork);
    // It pings again once a pass is over, as a running copy does: a datagram that meets a receive
    // buffer still full of the flood is lost on the way, as on any network.
    const auto listed = [&] {
        peer.startPing();
        return !rows("select ID from neighbor where appid='real-peer'").empty() &&
               own->pendingPeers() == 0;
    };
    // A functional bound, generous for a loaded machine: before, the peer waited behind every
    // message of the flood, delivered one a frame.
    EXPECT_TRUE(studydbtest::pumpInRealTimeUntil(listed, 5.0))
        << rows("select ID from neighbor").size() << " peers listed, " << own->pendingPeers()
        << " waiting";
    peer.shutdown();
    NSUI::sniffer::setAppIdentifierSource(nullptr);

    EXPECT_LE(mostWaiting, studydb::PeerInbox::kMaxPeers);
    if (kResidentSizeTells) {
        EXPECT_LT(growth, 16ll << 20) << "resident memory grew by " << (growth >> 20) << " MB";
    }
}

// Messages naming the logged-in user's device faster than the main thread runs its frames leave
// one hand-over waiting, which remembers the device last heard.
TEST_F(ServiceTest, ASameUserFloodLeavesOneHandOverWaiting) {
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    NSUI::sniffer::setLoginSource([](std::string& id) {
        id = "u1";
        return true;
    });
    NSUI::sniffer* own = NSUI::sniffer::getInstance();
    studydbtest::pumpFrames();

    const int flood = 300000;
    std::vector<std::string> messages;
    messages.reserve(flood);
    for (int i = 0; i < flood; ++i) {
        messages.push_back(floodText(i, "u1"));
    }
    const long long before = residentBytes();
    for (const std::string& text : messages) {
        own->onReceive(text.c_str(), htonl(INADDR_LOOPBACK), htons(9));
    }
    const long long growth = residentBytes() - before;
    studydbtest::pumpFrames(4);
    NSUI::UILocalConfig settings;
    const std::string remembered = settings.getStringForKey("remoteSameUserDevice", "");
    settings.setStringForKey("remoteSameUserDevice", "");
    NSUI::sniffer::setLoginSource(nullptr);

    EXPECT_EQ(remembered, "10.9.199.250");
    if (kResidentSizeTells) {
        EXPECT_LT(growth, 4ll << 20) << "resident memory grew by " << (growth >> 20) << " MB";
    }
}
