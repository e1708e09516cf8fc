#include "studydb/SubnetSweeps.h"

#include "ServiceFixture.h"
#include "engine/base/Base64.h"
#include "engine/base/Director.h"
#include "studydb/LocalNetwork.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/UIJson.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

using studydbtest::KeyRecorder;
using studydbtest::ServiceTest;

namespace {

// Sets BRIMVALE_DISCOVERY (unset for nullptr) and puts back what was there, and the sweeps as
// they were.
class DiscoveryVariable {
public:
    explicit DiscoveryVariable(const char* value) : sweeping_(studydb::SubnetSweeps::enabled()) {
        if (const char* before = std::getenv(kName)) {
            previous_ = before;
        }
        set(value);
    }
    ~DiscoveryVariable() {
        set(previous_ ? previous_->c_str() : nullptr);
        studydb::SubnetSweeps::setEnabled(sweeping_);
    }

private:
    static constexpr const char* kName = "BRIMVALE_DISCOVERY";
    static void set(const char* value) {
        if (value != nullptr) {
            setenv(kName, value, 1);
        } else {
            unsetenv(kName);
        }
    }
    bool sweeping_;
    std::optional<std::string> previous_;
};

// A writable folder whose configuration file holds `text` (no file for nullptr).
void writeConfiguration(const bvtest::TempDir& folder, const char* text) {
    if (text != nullptr) {
        std::ofstream(folder / "brimvale.conf") << text;
    }
}

// A UDP socket on a free loopback port that waits at most `wait` for each datagram.
class Listener {
public:
    explicit Listener(std::chrono::milliseconds wait) {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        timeval timeout{0, static_cast<suseconds_t>(wait.count() * 1000)};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~Listener() { close(socket_); }

    uint16_t port() const { return port_; }
    void sendTo(uint16_t port, const std::string& text) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const std::string datagram = cocos2d::safeBase64EncodeString(text);
        sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof(address));
    }
    // The decoded datagram, or the empty text when none came in time.
    std::string receive() const {
        char buffer[2048] = {0};
        const ssize_t received = recv(socket_, buffer, sizeof(buffer) - 1, 0);
        return received > 0 ? cocos2d::safeBase64DecodeString(std::string(buffer, received)) : "";
    }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

}  // namespace

TEST(SubnetSweepsTest, TheEnvironmentDecidesBeforeTheConfigurationFile) {
    const struct {
        const char* variable;
        const char* file;
        bool sweeping;
    } cases[] = {
        {nullptr, nullptr, true},
        {nullptr, "site_base=https://conf.example.org\ndiscovery=off\n", false},
        {nullptr, " discovery = OFF \r\n", false},
        {nullptr, "# discovery=off\ndiscovery=on\n", true},
        {nullptr, "discovery=no\n", false},
        {nullptr, "discovery = False\n", false},
        {nullptr, "discovery=0\n", false},
        {nullptr, "discovery=yes\n", true},
        {"off", nullptr, false},
        {" Off ", "discovery=on\n", false},
        {"FALSE", "discovery=on\n", false},
        {"no\t", "discovery=true\n", false},
        {"0", "discovery=1\n", false},
        {"on", "discovery=off\n", true},
        {"True", "discovery=off\n", true},
        {" YES", "discovery=no\n", true},
        {"1", "discovery=0\n", true},
        {"", "discovery=off\n", false},
        {"sometimes", "discovery=off\n", false},
        {"sometimes", nullptr, true},
        {"2", "discovery=never\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " / " +
                     (c.file ? c.file : "(no file)"));
        DiscoveryVariable variable(c.variable);
        bvtest::TempDir folder;
        writeConfiguration(folder, c.file);
        EXPECT_EQ(studydb::SubnetSweeps::configured(folder.str()), c.sweeping);
    }
}

// An unknown value is named in the log the first time it is met, with where it came from, and
// not again; a known one is not logged.
TEST(SubnetSweepsTest, AnUnknownValueIsLoggedOnce) {
    const char* quiet = std::getenv("BRIMVALE_QUIET_LOG");
    const std::optional<std::string> savedQuiet =
        quiet != nullptr ? std::optional<std::string>(quiet) : std::nullopt;
    unsetenv("BRIMVALE_QUIET_LOG");
    const auto logged = [](const char* variable, const char* file) {
        DiscoveryVariable set(variable);
        bvtest::TempDir folder;
        writeConfiguration(folder, file);
        testing::internal::CaptureStderr();
        studydb::SubnetSweeps::configured(folder.str());
        return testing::internal::GetCapturedStderr();
    };
    // Values the process has not met before at each run of the test: what was logged once stays
    // logged for the whole process.
    static int runs = 0;
    const std::string run = std::to_string(++runs);
    const std::string unknown = " Offf" + run + " ";
    const std::string file = "discovery=maybe-later-" + run + "\n";
    const std::string first = logged(unknown.c_str(), file.c_str());
    EXPECT_NE(first.find("BRIMVALE_DISCOVERY"), std::string::npos) << first;
    EXPECT_NE(first.find("\"Offf" + run + "\""), std::string::npos) << first;
    EXPECT_NE(first.find("brimvale.conf"), std::string::npos) << first;
    EXPECT_NE(first.find("\"maybe-later-" + run + "\""), std::string::npos) << first;
    EXPECT_EQ(logged(unknown.c_str(), file.c_str()), "");
    EXPECT_EQ(logged("No", "discovery=off\n"), "");
    EXPECT_EQ(logged(nullptr, "discovery= TRUE \n"), "");
    if (savedQuiet) {
        setenv("BRIMVALE_QUIET_LOG", savedQuiet->c_str(), 1);
    }
}

// A test binary starts with the sweeps off, before any test or configuration has set them, so
// that a suite run by hand sends nothing beyond the machine. Asked in a fresh process of this
// binary.
TEST(SubnetSweepsTest, ATestBinaryStartsWithTheSweepsOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(studydb::SubnetSweeps::enabled() ? 1 : 0), testing::ExitedWithCode(0),
                "");
}

// With the sweeps off, by the environment or by the configuration file, neither the discovery
// passes nor the task service's tick and subnet sweep contact the subnet, while a ping that comes
// in is still answered and announced and a node known by its address is still verified and seen.
// With the sweeps on, the same hooks see both sweeps.
TEST_F(ServiceTest, SweepsOffStillAnswerPingsAndVerifyNodesKnownByAddress) {
    const struct {
        const char* what;
        const char* variable;
        const char* file;
        bool sweeping;
    } cases[] = {
        {"by default", nullptr, nullptr, true},
        {"by the environment", "off", nullptr, false},
        {"by the configuration file", nullptr, "discovery=off\n", false},
    };
    std::atomic<int> subnetListed{0};
    studydb::LocalNetwork::Source source;
    source.info = [](std::string& host, std::string& addresses) {
        host = "testhost";
        addresses = "127.0.0.2";
    };
    source.subnetAddresses = [&subnetListed](std::vector<std::string>& addresses) {
        ++subnetListed;
        addresses = {"127.0.0.1"};
    };
    source.hasColon = [] { return false; };
    const studydb::LocalNetwork::Source previous = studydb::LocalNetwork::setSource(source);
    const std::string port = std::to_string(port_);
    db()->saveNeighbor(5, "Self", "127.0.0.1", port, "127.0.0.1:" + port);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiscoveryVariable variable(c.variable);
        bvtest::TempDir folder;
        writeConfiguration(folder, c.file);
        studydb::SubnetSweeps::setEnabled(studydb::SubnetSweeps::configured(folder.str()));

        // The subnet sweep lists the subnet only when it runs.
        subnetListed = 0;
        service_->echoPeers(1);
        EXPECT_EQ(service_->getTickCount(), 0);
        EXPECT_EQ(subnetListed.load() > 0, c.sweeping);

        // The fifth tick starts a discovery pass, which lasts a second past its last ping.
        NSUI::sniffer::stop();
        for (int frame = 0; frame < 50 && service_->getTickCount() < 5; ++frame) {
            cocos2d::Director::getInstance()->mainLoop(1.0f);
        }
        ASSERT_GE(service_->getTickCount(), 5);
        EXPECT_EQ(NSUI::sniffer::getInstance()->isPinging(), c.sweeping);

        // A ping from a peer is answered and announced.
        Listener peer(std::chrono::milliseconds(100));
        const auto ownPort = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
        NSUI::sniffer own(ownPort, peer.port());
        own.setNetworkSource(source);
        own.begin();
        own.startPing();
        EXPECT_EQ(own.isPinging(), c.sweeping);
        KeyRecorder peers(studydb::NOTIFY_PEER_SEEN);
        std::string answer;
        // The receive loop binds its socket on its own thread: ping until it answers.
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            peer.sendTo(ownPort, "{\"ip\":\"127.0.0.1\",\"name\":\"ward\",\"command\":\"ping\","
                                 "\"msg\":\"dicom_node_recognize\"}");
            for (std::string text = peer.receive(); !text.empty(); text = peer.receive()) {
                if (NSUI::UIJson::getString(text, "command") == "response") {
                    answer = text;
                }
            }
            return !answer.empty() && !peers.texts.empty();
        })) << "the ping was not answered and announced";
        EXPECT_EQ(NSUI::UIJson::getString(answer, "ip"), "127.0.0.2");
        EXPECT_EQ(NSUI::UIJson::getString(peers.texts[0], "name"), "ward");
        own.shutdown();

        // The node known by its address is verified; it and the peer that pinged count as seen.
        KeyRecorder replies(studydb::NOTIFY_ECHO_REPLY);
        service_->echoPeers(2);
        // A verification still under way from the sweep is not asked again: its reply serves.
        ASSERT_TRUE(studydbtest::pumpUntil([&] {
            for (const std::string& text : replies.texts) {
                if (NSUI::UIJson::getString(text, "ip") == "127.0.0.1" &&
                    NSUI::UIJson::getString(text, "port") == port) {
                    return NSUI::UIJson::getString(text, "ok") == "1";
                }
            }
            return false;
        })) << "the known node was not verified";
        KeyRecorder counts(studydb::NOTIFY_PEER_COUNT);
        service_->postNeighborCount();
        ASSERT_TRUE(studydbtest::pumpUntil([&] { return !counts.ints.empty(); }));
        EXPECT_EQ(counts.ints[0], 2);
    }
    studydb::LocalNetwork::setSource(previous);
}
