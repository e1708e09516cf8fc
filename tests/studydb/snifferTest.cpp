/*
 * Checks the sniffer's peer discovery on loopback. Each endpoint gets a network source that names
 * its own address and its neighbours. The tests then either feed datagrams straight to onReceive
 * or let real ping passes run, and count the NOTIFY_PEER_SEEN texts that a KeyRecorder collects
 * once the main thread has pumped frames. Three tests set process-wide state: the app identifier
 * source, the login source, and the default ports or a local setting. Each of them sets that state
 * back at its end. The last two tests check getInstance and stop, and that a stop returns while a
 * pass is held inside the network lookup.
 */
#include "studydb/sniffer.h"

#include "StudyDbFixture.h"
#include "engine/base/Base64.h"
#include "studydb/StudyNotifications.h"
#include "tests/support/lib/Latch.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

using studydbtest::KeyRecorder;

namespace {

// An endpoint on its own loopback port whose own address and neighbour list are its own; it
// only ever sends to loopback.
std::unique_ptr<NSUI::sniffer> endpoint(uint16_t port, uint16_t peerPort, const std::string& own,
                                        std::vector<std::string> neighbours) {
    // The endpoint listens on `port` and sends to `peerPort`, so a pair of endpoints needs crossed
    // ports (A's peer is B's port and B's peer is A's port).
    auto peer = std::make_unique<NSUI::sniffer>(port, peerPort);
    studydb::LocalNetwork::Source source;
    source.info = [own](std::string& host, std::string& addresses) {
        host = "host-" + own;
        addresses = own;
    };
    // The list is copied into the lambda. An empty list gives a ping pass no neighbour to send to.
    source.subnetAddresses = [neighbours](std::vector<std::string>& addresses) {
        addresses = neighbours;
    };
    source.hasColon = [] { return false; };
    peer->setNetworkSource(source);
    return peer;
}

// Reads one string key from a JSON text. It is used both on recorded announcements and on the
// decoded answer.
std::string field(const std::string& json, const char* key) {
    return NSUI::UIJson::getString(json, key);
}

// The source address in network order, as onReceive takes it. The port passed beside it is
// converted with htons for the same reason.
unsigned int loopback() {
    return htonl(INADDR_LOOPBACK);
}

}  // namespace

// Two copies on loopback ports: a ping pass reaches the other, which answers the datagram's source
// and both announce what they heard.
TEST(sniffer, PingAndResponseBetweenTwoEndpoints) {
    NSUI::NSNotificationCenter::getInstance();
    studydbtest::LoopbackNetwork network;
    // A fixed identifier makes the "appid" field of both announcements predictable ("app-x"). It
    // is cleared at the test's end.
    NSUI::sniffer::setAppIdentifierSource([] { return std::string("app-x"); });
    const auto portA = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    const auto portB = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    // The recorder exists before either endpoint begins, so no early announcement is lost.
    KeyRecorder peers(studydb::NOTIFY_PEER_SEEN);
    // Only A has a neighbour, so only A's ping pass sends anything. B is heard only through the
    // response it sends back to A.
    auto a = endpoint(portA, portB, "127.0.0.2", {"127.0.0.1"});
    auto b = endpoint(portB, portA, "127.0.0.3", {});
    a->begin();
    b->begin();
    // Pinging makes no sense before both receive loops report that they are receiving.
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return a->receiving && b->receiving; }));
    // The receive loops bind asynchronously: ping until each side has heard the other.
    std::set<std::string> heard;
    const auto hearsBoth = [&] {
        heard.clear();
        for (const std::string& text : peers.texts) {
            heard.insert(field(text, "ip") + "|" + field(text, "name") + "|" +
                         field(text, "device") + "|" + field(text, "appid"));
        }
        return heard.count("127.0.0.2|host-127.0.0.2|2|app-x") &&
               heard.count("127.0.0.3|host-127.0.0.3|2|app-x");
    };
    // Each retry starts a fresh ping pass, since an earlier ping may have arrived before the other
    // side was bound.
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] {
            a->startPing();
            return hearsBoth();
        },
        30.0));
    // Both endpoints are shut down before the checks, so no later announcement changes `heard`.
    a->shutdown();
    b->shutdown();
    // Exactly two distinct keys: a duplicate announcement collapses in the set, but any third peer
    // or a wrongly filled field would show here.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard.count("127.0.0.2|host-127.0.0.2|2|app-x"));
    EXPECT_TRUE(heard.count("127.0.0.3|host-127.0.0.3|2|app-x"));
    NSUI::sniffer::setAppIdentifierSource(nullptr);
}

TEST(sniffer, MessagesAreCheckedBeforeTheyAreAnnounced) {
    NSUI::NSNotificationCenter::getInstance();
    studydbtest::LoopbackNetwork network;
    // Answers go to a port nobody listens on.
    auto own = endpoint(0, static_cast<uint16_t>(bvtest::freeLoopbackPort(true)), "127.0.0.2", {});
    const struct {
        const char* text;
        bool announced;
        const char* appid;
    } cases[] = {
        {"{\"ip\":\"127.0.0.2\",\"name\":\"me\",\"command\":\"ping\",\"msg\":"
         "\"dicom_node_recognize\"}",
         false, ""},
        {"{\"ip\":\"10.0.0.7\",\"name\":\"ward\",\"command\":\"response\",\"device\":\"1\","
         "\"msg\":\"dicom_node_recognize\"}",
         true, "ward10.0.0.7"},
        {"{\"ip\":\"10.0.0.8\",\"name\":\"lab\",\"command\":\"ping\",\"msg\":\"other\"}", false,
         ""},
        {"not json at all", false, ""},
        {"", false, ""},
    };
    for (const auto& item : cases) {
        // A fresh recorder for each case keeps one case's announcements out of the next case's
        // count.
        KeyRecorder peers(studydb::NOTIFY_PEER_SEEN);
        own->onReceive(item.text, loopback(), htons(9));
        // Announcements arrive through main-thread frames, so they are pumped before counting.
        studydbtest::pumpFrames(4);
        // Streams the case text, so a failing case names itself.
        ASSERT_EQ(peers.texts.size(), item.announced ? 1u : 0u) << item.text;
        if (item.announced) {
            EXPECT_EQ(field(peers.texts[0], "appid"), item.appid);
        }
    }
    {
        // Without an address of its own nothing is accepted.
        auto offline = endpoint(0, 1, "", {});
        KeyRecorder peers(studydb::NOTIFY_PEER_SEEN);
        // This is the same valid response that was announced above; the only difference is the
        // endpoint's empty own address.
        offline->onReceive(cases[1].text, loopback(), htons(9));
        studydbtest::pumpFrames(4);
        EXPECT_TRUE(peers.texts.empty());
        // A ping pass and a shutdown on the offline endpoint must simply return.
        offline->startPing();
        offline->shutdown();
    }
}

// A ping is answered at the address it came from, whatever its text claims.
TEST(sniffer, PingsAreAnsweredAtTheirSourceAddress) {
    NSUI::NSNotificationCenter::getInstance();
    studydbtest::LoopbackNetwork network;
    // A plain UDP socket stands in for the peer. Binding to port 0 lets the kernel choose a port,
    // and getsockname reads it back to become the endpoint's peer port.
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The receive gives up after 20 seconds, so a missing answer fails the test instead of hanging
    // it.
    timeval wait{20, 0};
    setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));

    auto own = endpoint(0, ntohs(address.sin_port), "127.0.0.2", {});
    KeyRecorder peers(studydb::NOTIFY_PEER_SEEN);
    own->onReceive("{\"ip\":\"127.0.0.99\",\"name\":\"ward\",\"command\":\"ping\",\"msg\":"
                   "\"dicom_node_recognize\"}",
                   loopback(), htons(9));
    char buffer[2048] = {0};
    const ssize_t received = recv(listener, buffer, sizeof(buffer) - 1, 0);
    close(listener);
    ASSERT_GT(received, 0);
    // The answer on the wire is Base64, so it is decoded before its fields are read.
    const std::string answer = cocos2d::safeBase64DecodeString(std::string(buffer, received));
    EXPECT_EQ(field(answer, "command"), "response");
    // The answer names the answering endpoint's own address, not the asker's.
    EXPECT_EQ(field(answer, "ip"), "127.0.0.2");
    EXPECT_EQ(field(answer, "msg"), "dicom_node_recognize");
    studydbtest::pumpFrames(4);
    ASSERT_EQ(peers.texts.size(), 1u);
    EXPECT_EQ(field(peers.texts[0], "ip"), "127.0.0.99");
}

TEST(sniffer, ASameUserDeviceIsRememberedOnTheMainThread) {
    NSUI::NSNotificationCenter::getInstance();
    studydbtest::LoopbackNetwork network;
    // The login id "u1" matches the response's "userid", which is what makes this device a
    // same-user device.
    NSUI::sniffer::setLoginSource([](std::string& id) {
        id = "u1";
        return true;
    });
    auto own = endpoint(0, static_cast<uint16_t>(bvtest::freeLoopbackPort(true)), "127.0.0.2", {});
    own->onReceive("{\"ip\":\"10.0.0.9\",\"name\":\"tab\",\"command\":\"response\",\"msg\":"
                   "\"dicom_node_recognize\",\"userid\":\"u1\"}",
                   loopback(), htons(9));
    // Frames are pumped first, since the setting is written on the main thread.
    studydbtest::pumpFrames(4);
    NSUI::UILocalConfig settings;
    EXPECT_EQ(settings.getStringForKey("remoteSameUserDevice", ""), "10.0.0.9");
    NSUI::sniffer::setLoginSource(nullptr);
    // Cleared so that later tests start without a remembered device.
    settings.setStringForKey("remoteSameUserDevice", "");
}

TEST(sniffer, StopJoinsAPassThatIsUnderWay) {
    NSUI::NSNotificationCenter::getInstance();
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    const auto port = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    // The default ports are set before getInstance, so the shared instance uses the free port.
    NSUI::sniffer::setDefaultPorts(port, port);
    NSUI::sniffer* shared = NSUI::sniffer::getInstance();
    EXPECT_EQ(NSUI::sniffer::getInstance(), shared);
    shared->startPing();
    // After a stop, getInstance hands out an instance that can ping and be stopped again.
    NSUI::sniffer::stop();
    NSUI::sniffer* fresh = NSUI::sniffer::getInstance();
    fresh->startPing();
    NSUI::sniffer::stop();
    // Sets the defaults back to kPort for later tests.
    NSUI::sniffer::setDefaultPorts(NSUI::sniffer::kPort, NSUI::sniffer::kPort);
}

// A stop while a ping pass is held inside the network lookup, as a slow adapter or a send that
// waits for room would hold it, returns while the pass is still held; released, the pass sees
// the stop and ends, and a later reap joins it, never the stop.
TEST(sniffer, AStopReturnsWhileAPingPassIsHeld) {
    // The process turns sweeps off before main. This test turns them on for its own scope.
    const studydbtest::SweepsOn sweeps;
    const auto port = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    auto peer = std::make_unique<NSUI::sniffer>(port, port);
    // Shared with the pass's copy of the source, which may outlive the endpoint.
    auto entered = std::make_shared<bvtest::Latch>();
    auto released = std::make_shared<bvtest::Latch>();
    studydb::LocalNetwork::Source source;
    source.info = [](std::string& host, std::string& addresses) {
        host = "host";
        addresses = "127.0.0.2";
    };
    // Opens `entered` and then blocks until `released`, which holds the pass inside the subnet
    // lookup for as long as the test wants.
    source.subnetAddresses = [entered, released](std::vector<std::string>& addresses) {
        entered->open();
        released->wait();
        addresses = {"127.0.0.1"};
    };
    source.hasColon = [] { return false; };
    peer->setNetworkSource(source);
    peer->startPing();
    // Once `entered` opens, the pass is known to be inside the lookup, so isPinging must be true.
    entered->wait();
    EXPECT_TRUE(peer->isPinging());

    bvtest::Latch stopped;
    // The endpoint is destroyed on another thread. If destruction waited for the held pass,
    // `stopped` would not open within the wait below.
    std::thread stopper([&] {
        peer.reset();
        stopped.open();
    });
    const bool returnedWhileHeld = stopped.waitFor(std::chrono::seconds(60));
    // Released whatever the outcome, so that both the pass and the stopper thread can end before
    // join.
    released->open();
    stopper.join();
    EXPECT_TRUE(returnedWhileHeld);
    // Released, the pass ends by itself; the reap that follows joins it.
    EXPECT_TRUE(bvtest::waitUntil([] { return NSUI::sniffer::reapPasses() == 0; }))
        << "the released pass did not end";
}
