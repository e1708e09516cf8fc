#pragma once

#include "studydb/LocalNetwork.h"
#include "studydb/PeerInbox.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/net/DiscoveryMessage.h"
#include "toolkit/net/udpComm.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NSUI {

// Finds copies of the program on the local network: receives discovery messages all the time,
// pings every neighbour address when asked, answers pings, and announces the peers it hears with
// NOTIFY_PEER_SEEN: at most one post a frame, carrying the peers heard since the last one as
// studydb::PeerInbox admits them (studydb::PeerSightings in the object slot). It owns its receive
// and ping threads. A stop never waits for a ping pass: sends never block, so the pass ends as
// soon as it sees the stop, and a pass not ended yet is left to end by itself and joined once it
// has (reapPasses), off the stop's path.
class sniffer : public udpComm, public UIJson {
public:
    static const uint16_t kPort = 12389;
    static constexpr int32_t kMaxLength = 1024;

    // The process-wide endpoint, receiving unless the adapter list holds a ':'.
    static sniffer* getInstance();
    // Stops and destroys the process-wide endpoint; the next getInstance makes a fresh one.
    static void stop();
    // Ports of the next process-wide endpoint: where it listens and where its peers listen.
    static void setDefaultPorts(uint16_t port, uint16_t peerPort);
    // Who is logged in: true with the login id when a user is. Nobody by default.
    static void setLoginSource(const std::function<bool(std::string& loginId)>& source);
    // The application identifier carried in messages; by default the "app_identifier" setting.
    static void setAppIdentifierSource(const std::function<std::string()>& source);

    sniffer(uint16_t port, uint16_t peerPort);
    ~sniffer() override;

    // Starts receiving unless the adapter list holds a ':'.
    void begin();
    // Starts one ping pass on the endpoint's pass thread unless one is under way or the subnet
    // sweeps are off (studydb::SubnetSweeps).
    void startPing();
    void onReceive(const char* text, unsigned int senderAddress,
                   unsigned short senderPort) override;
    // A sender the inbox has no place for is passed by unread: its message would be dropped.
    bool admitsSender(unsigned int senderAddress, unsigned short senderPort) override;
    // Ends receiving, waiting for its thread, and tells a ping pass to end without waiting.
    void shutdown();
    // Joins the ping passes of stopped endpoints that have ended; returns how many still run.
    static std::size_t reapPasses();
    // This endpoint's own view of the network, set before it starts; parts left empty come from
    // studydb::LocalNetwork.
    void setNetworkSource(const studydb::LocalNetwork::Source& source);

    bool isPinging() const;
    // Peers heard and not yet handed to the main thread.
    std::size_t pendingPeers() const { return inbox->size(); }

    // One ping pass: what its thread shares with the endpoint, which may go before it ends.
    struct Pass {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        std::atomic<bool> done{false};
        std::thread thread;
    };

private:
    static std::string message(const std::string& ip, const std::string& name,
                               const std::string& command);
    // Sends the pings of one pass; a datagram that finds the socket's buffer full waits for room
    // on the pass's wake, which a stop ends.
    static void ping(Pass& pass, const studydb::LocalNetwork::Source& network, udpComm& outgoing);
    void reportDropped(const studydb::PeerInbox::Added& added);
    static void networkInfo(const studydb::LocalNetwork::Source& network, std::string& host,
                            std::string& addresses);
    void networkInfo(std::string& host, std::string& addresses) const;
    // networkInfo as the receiving thread sees it: read again at most every
    // kNetworkViewRefresh, since reading the adapters costs more than handling a datagram.
    void receiverNetworkInfo(std::string& host, std::string& addresses);
    static constexpr std::chrono::milliseconds kNetworkViewRefresh{1000};
    bool hasColon() const;

    studydb::LocalNetwork::Source network;
    // The receiving thread's view of the network and when it was read (a test may hand a
    // datagram over from its own thread meanwhile).
    struct NetworkView {
        std::mutex mutex;
        std::string host;
        std::string addresses;
        std::chrono::steady_clock::time_point readAt;
        bool read = false;
    } receiverView;
    // Shared with the hand-over queued on the main thread, which may run after the endpoint
    // has gone.
    std::shared_ptr<studydb::PeerInbox> inbox = std::make_shared<studydb::PeerInbox>();
    // The latest device of the logged-in user heard, for the main thread to remember: one
    // hand-over waits at a time however many datagrams name one. Shared with that hand-over.
    struct SameUserDevice {
        std::mutex mutex;
        std::string ip;
        bool handOverQueued = false;
    };
    std::shared_ptr<SameUserDevice> sameUserDevice = std::make_shared<SameUserDevice>();

    // Shared with the ping pass under way.
    std::shared_ptr<udpComm> outgoing;
    mutable std::mutex passMutex;
    std::shared_ptr<Pass> pass;
    bool stopping = false;
};

}  // namespace NSUI
