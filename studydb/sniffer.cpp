/*
 * Runs the discovery endpoint behind the declarations in sniffer.h. Process-wide settings (ports,
 * login and app-id sources, the current instance) live in one function-local struct behind one
 * mutex: getInstance builds and starts an endpoint from them, and stop detaches it and deletes it.
 * A ping pass runs on its own thread and holds shared copies of the pass state, the network source
 * and the outgoing socket, so shutdown only flags it and parks it in a static list that
 * reapPasses, or that list's destructor at exit, joins. Each received datagram is parsed, answered
 * at its source address when it is a ping, and dropped when it echoes our own address. Its peer
 * goes into a shared inbox whose queued main-thread hand-over posts NOTIFY_PEER_SEEN.
 */
#include "studydb/sniffer.h"

#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Utils.h"
#include "studydb/LocalNetwork.h"
#include "studydb/StudyNotifications.h"
#include "studydb/SubnetSweeps.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UILocalConfig.h"

#include <arpa/inet.h>

#include <chrono>
#include <utility>
#include <vector>

namespace NSUI {

namespace {

// Settings read when the next process-wide endpoint is made; every field is read and written under
// its mutex.
struct SnifferDefaults {
    std::mutex mutex;
    sniffer* instance = nullptr;
    uint16_t port = sniffer::kPort;
    uint16_t peerPort = sniffer::kPort;
    std::function<bool(std::string&)> login;
    std::function<std::string()> appIdentifier;
};

SnifferDefaults& defaults() {
    static SnifferDefaults values;
    return values;
}

// A copy of the program sends from one socket under one application id, so the inbox keys its
// messages by where the datagram came from: many ids from one source are one sender's flood.
std::string senderKey(unsigned int senderAddress, unsigned short senderPort) {
    // Decimal address and port joined by ':', e.g. address 100 and port 5000 give "100:5000".
    return std::to_string(senderAddress) + ":" + std::to_string(senderPort);
}

// Passes of stopped endpoints that had not ended: joined once ended, and at exit, when every one
// has been told to stop and none can wait on the network.
struct LeftBehindPasses {
    std::mutex mutex;
    std::vector<std::shared_ptr<sniffer::Pass>> passes;

    // Joins every pass still listed, ended or not; this relies on shutdown having set each one's
    // stopping flag first.
    ~LeftBehindPasses() {
        for (const auto& pass : passes) {
            pass->thread.join();
        }
    }
};

LeftBehindPasses& leftBehind() {
    // Made after the defaults, so that it goes first: a pass joined at exit may still read them.
    defaults();
    static LeftBehindPasses passes;
    return passes;
}

// How long a ping waits for room in the socket's buffer before it tries again.
constexpr std::chrono::milliseconds kSendRetry{10};

std::string firstAddress(const std::string& addresses) {
    return addresses.substr(0, addresses.find(','));
}

bool loggedInUser(std::string& loginId) {
    std::function<bool(std::string&)> source;
    {
        std::lock_guard<std::mutex> guard(defaults().mutex);
        // The function is copied under the lock and called outside it, so the source never runs
        // while the defaults mutex is held; with no source set the answer is false and loginId is
        // left untouched.
        source = defaults().login;
    }
    return source && source(loginId);
}

std::string appIdentifier() {
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> guard(defaults().mutex);
        source = defaults().appIdentifier;
    }
    // Without a source the id comes from the encoded setting, or is empty when that is unset.
    return source ? source() : getEncodedUserDefault("app_identifier", "");
}

}  // namespace

sniffer* sniffer::getInstance() {
    std::unique_lock<std::mutex> guard(defaults().mutex);
    if (defaults().instance == nullptr) {
        defaults().instance = new sniffer(defaults().port, defaults().peerPort);
        // begin runs after the mutex is released.
        guard.unlock();
        defaults().instance->begin();
    }
    return defaults().instance;
}

void sniffer::stop() {
    sniffer* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(defaults().mutex);
        instance = defaults().instance;
        defaults().instance = nullptr;
    }
    // Deleted outside the lock: the destructor waits for the receive thread, and that thread's
    // message building locks the defaults mutex, so holding it here could deadlock.
    delete instance;
}

void sniffer::setDefaultPorts(uint16_t port, uint16_t peerPort) {
    std::lock_guard<std::mutex> guard(defaults().mutex);
    defaults().port = port;
    defaults().peerPort = peerPort;
}

void sniffer::setLoginSource(const std::function<bool(std::string&)>& source) {
    std::lock_guard<std::mutex> guard(defaults().mutex);
    defaults().login = source;
}

void sniffer::setAppIdentifierSource(const std::function<std::string()>& source) {
    std::lock_guard<std::mutex> guard(defaults().mutex);
    defaults().appIdentifier = source;
}

sniffer::sniffer(uint16_t port, uint16_t peerPort)
    : udpComm(port, kMaxLength), outgoing(std::make_shared<udpComm>(peerPort, kMaxLength)) {}

sniffer::~sniffer() {
    shutdown();
}

void sniffer::setNetworkSource(const studydb::LocalNetwork::Source& source) {
    network = source;
}

void sniffer::networkInfo(const studydb::LocalNetwork::Source& network, std::string& host,
                          std::string& addresses) {
    if (network.info) {
        network.info(host, addresses);
    } else {
        studydb::LocalNetwork::getNetworkInfo(host, addresses);
    }
}

void sniffer::networkInfo(std::string& host, std::string& addresses) const {
    networkInfo(network, host, addresses);
}

void sniffer::receiverNetworkInfo(std::string& host, std::string& addresses) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(receiverView.mutex);
        // Within kNetworkViewRefresh of the last read the cached view is reused, e.g. a datagram
        // 300 ms later needs no adapter read.
        if (receiverView.read && now - receiverView.readAt < kNetworkViewRefresh) {
            host = receiverView.host;
            addresses = receiverView.addresses;
            return;
        }
    }
    // The source may be a caller's function: it runs without the lock.
    networkInfo(host, addresses);
    std::lock_guard<std::mutex> guard(receiverView.mutex);
    receiverView.host = host;
    receiverView.addresses = addresses;
    // The stamp is the time taken before the read, so the window counts from the read's start.
    receiverView.readAt = now;
    receiverView.read = true;
}

bool sniffer::hasColon() const {
    return network.hasColon ? network.hasColon() : studydb::LocalNetwork::addressListHasColon();
}

void sniffer::begin() {
    // With a ':' in the adapter list the endpoint never receives.
    if (!hasColon()) {
        startReceiving();
    }
}

void sniffer::shutdown() {
    std::shared_ptr<Pass> running;
    {
        std::lock_guard<std::mutex> guard(passMutex);
        // Set under passMutex, so a startPing that comes later returns without starting a pass.
        stopping = true;
        running = std::move(pass);
    }
    stopReceiving();
    if (running) {
        {
            std::lock_guard<std::mutex> guard(running->mutex);
            // Set under the pass's own mutex before the notify, so ping's predicate waits cannot
            // miss it.
            running->stopping = true;
        }
        running->wake.notify_all();
        std::lock_guard<std::mutex> guard(leftBehind().mutex);
        // Parked rather than joined, so the stop never waits on the network; the reap below joins
        // it at once if it has already ended.
        leftBehind().passes.push_back(std::move(running));
    }
    reapPasses();
}

std::size_t sniffer::reapPasses() {
    std::lock_guard<std::mutex> guard(leftBehind().mutex);
    auto& passes = leftBehind().passes;
    for (auto entry = passes.begin(); entry != passes.end();) {
        // done is set only after ping has returned, as the last step of the thread's function.
        if ((*entry)->done.load()) {
            // Its function has returned: the join waits for nothing.
            (*entry)->thread.join();
            entry = passes.erase(entry);
        } else {
            ++entry;
        }
    }
    return passes.size();
}

bool sniffer::isPinging() const {
    std::lock_guard<std::mutex> guard(passMutex);
    // True from the pass's start until its thread function has returned.
    return pass && !pass->done.load();
}

void sniffer::startPing() {
    if (!studydb::SubnetSweeps::enabled() || hasColon()) {
        return;
    }
    std::lock_guard<std::mutex> guard(passMutex);
    // At most one pass per endpoint, and none once shutdown has begun.
    if (stopping || (pass && !pass->done.load())) {
        return;
    }
    if (pass) {
        // Its function has returned: the join waits for nothing.
        pass->thread.join();
    }
    pass = std::make_shared<Pass>();
    // The captures keep the pass, the network source and the socket alive for the thread even
    // after the endpoint is deleted.
    pass->thread = std::thread([running = pass, network = network, outgoing = outgoing] {
        ping(*running, network, *outgoing);
        running->done = true;
    });
}

std::string sniffer::message(const std::string& ip, const std::string& name,
                             const std::string& command) {
    std::string text;
    setString(text, "ip", ip);
    setString(text, "name", name);
    setString(text, "command", command);
    // Fixed fields of every message; "userid" is added only while a user is logged in.
    setString(text, "device", "2");
    setString(text, "appid", appIdentifier());
    setString(text, "msg", "dicom_node_recognize");
    std::string loginId;
    if (loggedInUser(loginId)) {
        setString(text, "userid", loginId);
    }
    return text;
}

void sniffer::ping(Pass& pass, const studydb::LocalNetwork::Source& network, udpComm& outgoing) {
    std::string host;
    std::string addresses;
    networkInfo(network, host, addresses);
    // Without an own address the pass sends nothing and ends at once.
    if (addresses.empty()) {
        return;
    }
    const std::string own = firstAddress(addresses);
    const std::string ping = message(own, host, "ping");
    std::vector<std::string> targets;
    if (network.subnetAddresses) {
        network.subnetAddresses(targets);
    } else {
        studydb::LocalNetwork::getLocalSubnetAddresses(targets);
    }
    std::unique_lock<std::mutex> guard(pass.mutex);
    for (const std::string& target : targets) {
        // Our own first address is skipped.
        if (target == own) {
            continue;
        }
        // Each send runs without the lock. kWouldBlock retries every kSendRetry until the stop;
        // any other result moves on to the next target.
        while (!pass.stopping) {
            guard.unlock();
            const int sent = outgoing.send(target.c_str(), ping.c_str());
            guard.lock();
            if (sent != udpComm::kWouldBlock) {
                break;
            }
            // Datagrams to neighbours that do not answer the address lookup hold the buffer
            // until the lookup gives up.
            pass.wake.wait_for(guard, kSendRetry, [&pass] { return pass.stopping; });
        }
        if (pass.stopping) {
            return;
        }
    }
    // After the last target the pass waits up to one second, ended early by a stop, so isPinging
    // stays true through that time.
    pass.wake.wait_for(guard, std::chrono::seconds(1), [&pass] { return pass.stopping; });
}

bool sniffer::admitsSender(unsigned int senderAddress, unsigned short senderPort) {
    // Checked before the datagram is read; a refusal drops it and reports the count the inbox
    // gives.
    if (inbox->hasPlaceFor(senderKey(senderAddress, senderPort))) {
        return true;
    }
    reportDropped(inbox->drop());
    return false;
}

void sniffer::reportDropped(const studydb::PeerInbox::Added& added) {
    // Logs only when the inbox reports drops.
    if (added.droppedToReport > 0) {
        cocos2d::log("discovery: %llu messages of new senders dropped, %zu senders already wait",
                     static_cast<unsigned long long>(added.droppedToReport),
                     studydb::PeerInbox::kMaxPeers);
    }
}

void sniffer::onReceive(const char* text, unsigned int senderAddress, unsigned short senderPort) {
    const DiscoveryMessage received = DiscoveryMessage::fromText(text);
    if (!received.valid) {
        return;
    }
    std::string host;
    std::string addresses;
    receiverNetworkInfo(host, addresses);
    if (addresses.empty()) {
        return;
    }
    const std::string own = firstAddress(addresses);
    // Our own broadcast comes back: its text names our first address.
    if (received.ip == own) {
        return;
    }
    if (received.command == "ping") {
        // Answered where the datagram came from, never where its text says.
        char source[INET_ADDRSTRLEN] = {0};
        in_addr address{};
        address.s_addr = senderAddress;
        if (inet_ntop(AF_INET, &address, source, sizeof(source)) != nullptr) {
            outgoing->send(source, message(own, host, "response").c_str());
        }
    }
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    std::string loginId;
    // Only a message whose userid equals the logged-in user's id counts as that user's other
    // device.
    if (!received.userid.empty() && loggedInUser(loginId) && loginId == received.userid &&
        scheduler != nullptr) {
        bool queue = false;
        {
            std::lock_guard<std::mutex> guard(sameUserDevice->mutex);
            sameUserDevice->ip = received.ip;
            // exchange returns the old flag, so only the first datagram since the last hand-over
            // queues one; later datagrams only update ip, and the main thread stores the latest.
            queue = !std::exchange(sameUserDevice->handOverQueued, true);
        }
        if (queue) {
            scheduler->performFunctionInCocosThread([device = sameUserDevice] {
                std::string ip;
                {
                    std::lock_guard<std::mutex> guard(device->mutex);
                    ip = device->ip;
                    // Cleared under the lock, so the next datagram queues a new hand-over.
                    device->handOverQueued = false;
                }
                UILocalConfig settings;
                settings.setStringForKey("remoteSameUserDevice", ip);
            });
        }
    }
    std::string peer;
    setString(peer, "ip", received.ip);
    setString(peer, "name", received.name);
    setString(peer, "device", received.device);
    setString(peer, "appid", received.appid);
    // A hand-over is queued only when add sets handOver; it captures the shared inbox, not this.
    const studydb::PeerInbox::Added added = inbox->add(senderKey(senderAddress, senderPort), peer);
    reportDropped(added);
    if (added.handOver && scheduler != nullptr) {
        scheduler->performFunctionInCocosThread([waiting = inbox] {
            cocos2d::RefPtr<studydb::PeerSightings> sightings(new studydb::PeerSightings());
            // take moves the waiting peers into the notification's payload.
            sightings->peers = waiting->take();
            auto* data = NSNotificationData::create();
            data->setObject(sightings.get());
            // Delivered at the next pass, not behind whatever else waits one per pass.
            NSNotificationCenter::getInstance()->postNotification(
                nullptr, studydb::NOTIFY_PEER_SEEN, data, nullptr, true);
        });
    }
}

}  // namespace NSUI
