#include "ServiceFixture.h"
#include "studydb/PeerInbox.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/studydb/DiscoverySender.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    std::string text = bvtest::discoveryText("flood-" + std::to_string(number), "flood",
                                             "10.9." + std::to_string(number / 250 % 250) + "." +
                                                 std::to_string(number % 250 + 1));
    if (!userid.empty()) {
        NSUI::UIJson::setString(text, "userid", userid);
    }
    return text;
}

std::vector<std::unique_ptr<bvtest::DiscoverySender>> openSenders(int count, uint16_t port) {
    std::vector<std::unique_ptr<bvtest::DiscoverySender>> senders;
    for (int i = 0; i < count; ++i) {
        senders.push_back(std::make_unique<bvtest::DiscoverySender>(port));
    }
    return senders;
}

// Rows of an earlier run: (device, ip, port, appid, saveType, wifi).
void insertNeighbor(dicomDB* db, int device, const std::string& ip, const std::string& port,
                    const std::string& appid, int saveType, const std::string& wifi) {
    std::lock_guard<std::recursive_mutex> guard(db->getLock());
    ASSERT_TRUE(db->getConnection().executeSql(
        "insert into neighbor(device,name,lastTime,saveType,ip,port,appid,wifi) values "
        "(?,'earlier','',?,?,?,?,?)",
        {device, saveType, ip, port, appid, wifi}));
}

int count(const std::vector<std::vector<std::string>>& rows) {
    return rows.empty() || rows[0].empty() ? -1 : std::atoi(rows[0][0].c_str());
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
        {
            const bvtest::DiscoverySender flooder(port);
            for (int i = 0; i < flood; ++i) {
                flooder.send(floodText(i));
            }
        }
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

// A flood of new application ids from many sockets leaves no more heard peers than the table
// keeps; a node that answered a verification stays, from this run and from an earlier one, and a
// peer not heard for longer than heard peers are kept is forgotten.
TEST_F(ServiceTest, AFloodOfNewIdsLeavesTheHeardPeersBoundedAndKeepsAnsweredNodes) {
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    NSUI::sniffer* own = NSUI::sniffer::getInstance();
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return own->receiving.load(); }));
    insertNeighbor(db(), 5, "10.1.1.1", "104", "10.1.1.1:104", dicomDB::kNodeAnswered,
                   "2020-01-01 10:00:00");
    insertNeighbor(db(), 2, "10.1.1.2", "4587", "silent-peer", dicomDB::kPeerHeard,
                   "2020-01-01 10:00:00");
    // The subnet sweep verifies the service's own node on loopback.
    service_->echoPeers(1);
    const std::string ownNode = "127.0.0.1:" + std::to_string(port_);
    ASSERT_TRUE(studydbtest::pumpInRealTimeUntil(
        [&] { return !rows("select ID from neighbor where appid='" + ownNode + "'").empty(); },
        30.0));

    const int flood = 100000;
    const std::vector<std::unique_ptr<bvtest::DiscoverySender>> senders =
        openSenders(150, own->port);
    std::atomic<bool> flooding{true};
    std::thread sending([&] {
        for (int i = 0; i < flood; ++i) {
            senders[static_cast<std::size_t>(i) % senders.size()]->send(floodText(i));
        }
        flooding = false;
    });
    studydbtest::pumpInRealTimeUntil([&] { return !flooding.load(); }, 600.0);
    sending.join();
    ASSERT_TRUE(studydbtest::pumpInRealTimeUntil([&] { return own->pendingPeers() == 0; }, 30.0));
    studydbtest::pumpFrames();
    settleNeighbours();

    const int stored = count(rows("select count(*) from neighbor where appid like 'flood-%'"));
    ASSERT_GT(count(rows("select seq from sqlite_sequence where name='neighbor'")),
              dicomDB::kMaxHeardPeers + 3)
        << "the flood stored fewer peers than the table keeps";
    EXPECT_LE(stored, dicomDB::kMaxHeardPeers);
    EXPECT_EQ(count(rows("select count(*) from neighbor where saveType=" +
                         std::to_string(dicomDB::kPeerHeard))),
              stored);
    EXPECT_EQ(rows("select appid from neighbor where saveType=" +
                   std::to_string(dicomDB::kNodeAnswered) + " order by appid"),
              (std::vector<std::vector<std::string>>{{"10.1.1.1:104"}, {ownNode}}));
    EXPECT_TRUE(rows("select ID from neighbor where appid='silent-peer'").empty());
}

// What an earlier run left of a flood, before heard peers were told apart from answered nodes,
// is bounded as the library opens at the next start; the node a verification stored stays.
TEST_F(ServiceTest, AStartBoundsTheHeardPeersAnEarlierRunLeft) {
    {
        std::lock_guard<std::recursive_mutex> guard(db()->getLock());
        ASSERT_TRUE(db()->getConnection().executeSql(
            "with recursive n(i) as (select 1 union all select i+1 from n where i<5000) "
            "insert into neighbor(device,name,lastTime,saveType,ip,port,appid,wifi) select "
            "5,'flood','',3,'10.9.0.1','4587','flood-'||i,datetime('now','localtime') from n"));
    }
    insertNeighbor(db(), 5, "10.1.1.1", "104", "10.1.1.1:104", 3, "2020-01-01 10:00:00");
    dataService::destroyInstance();
    studydbtest::pumpFrames();
    service_ = dataService::getInstance();
    ASSERT_TRUE(db()->ready());

    EXPECT_EQ(count(rows("select count(*) from neighbor where saveType=" +
                         std::to_string(dicomDB::kPeerHeard))),
              dicomDB::kMaxHeardPeers);
    EXPECT_EQ(
        rows("select appid from neighbor where saveType=" + std::to_string(dicomDB::kNodeAnswered)),
        (std::vector<std::vector<std::string>>{{"10.1.1.1:104"}}));
    // The most recently written are kept.
    EXPECT_EQ(count(rows("select min(cast(substr(appid,7) as integer)) from neighbor where "
                         "appid like 'flood-%'")),
              5000 - dicomDB::kMaxHeardPeers + 1);
}

// Peers heard before a flood from more sockets than new senders may wait each find a place
// beside the flood's, while the main thread has not yet taken what waits; the flood's own
// sockets, from an address heard before, find none beyond the places not kept for addresses
// never heard.
TEST_F(ServiceTest, PeersHeardBeforeAManySocketFloodKeepTheirPlaceInTheInbox) {
    studydbtest::LoopbackNetwork network("127.0.0.2", {"127.0.0.1"});
    NSUI::sniffer* own = NSUI::sniffer::getInstance();
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return own->receiving.load(); }));
    const bvtest::DiscoverySender ward(own->port);
    const bvtest::DiscoverySender theatre(own->port);
    // They announce themselves until heard, as copies of the program do at every pass.
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        ward.send(bvtest::discoveryText("ward", "before"));
        theatre.send(bvtest::discoveryText("theatre", "before"));
        return rows("select ID from neighbor where name='before'").size() == 2;
    }));

    // What is still on its way of those announcements is taken before the flood: a last one
    // from each, read after all the others, is awaited.
    ward.send(bvtest::discoveryText("ward", "settled"));
    theatre.send(bvtest::discoveryText("theatre", "settled"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return rows("select ID from neighbor where name='settled'").size() == 2 &&
               own->pendingPeers() == 0;
    }));

    const auto waitForPending = [&](std::size_t wanted) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (own->pendingPeers() < wanted && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return own->pendingPeers();
    };
    // The flood's first sockets are handed over together before it swells: too many at once
    // for a quiet network, they earn no place of their own.
    const std::vector<std::unique_ptr<bvtest::DiscoverySender>> flood = openSenders(100, own->port);
    const std::size_t early = studydb::PeerInbox::kQuietSenders + 4;
    for (std::size_t i = 0; i < early; ++i) {
        flood[i]->send(floodText(static_cast<int>(100 + i)));
    }
    ASSERT_EQ(waitForPending(early), early);
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return own->pendingPeers() == 0; }));

    // No frame runs from here until every message waits: nothing is taken.
    for (std::size_t i = 0; i < flood.size(); ++i) {
        flood[i]->send(floodText(static_cast<int>(i)));
    }
    const std::size_t floodPlaces =
        studydb::PeerInbox::kMaxPeers - studydb::PeerInbox::kUnheardPlaces;
    ASSERT_EQ(waitForPending(floodPlaces), floodPlaces);
    ward.send(bvtest::discoveryText("ward", "during"));
    theatre.send(bvtest::discoveryText("theatre", "during"));
    EXPECT_EQ(waitForPending(floodPlaces + 2), floodPlaces + 2);

    ASSERT_TRUE(studydbtest::pumpUntil([&] { return own->pendingPeers() == 0; }));
    studydbtest::pumpFrames();
    settleNeighbours();
    EXPECT_EQ(rows("select appid from neighbor where name='during' order by appid"),
              (std::vector<std::vector<std::string>>{{"theatre"}, {"ward"}}));
}
