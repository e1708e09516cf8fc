#pragma once

#include "dcmsdk/DcmStopSignal.h"
#include "dcmsdk/DcmThreadRegistry.h"
#include "dcmsdk/DcmWorkQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace dcmSDK {

// Verifies nodes with C-ECHO, several at a time on threads of its own, each within the library's
// connect and message time-outs. A stop never waits for a verification under way: it is told to
// end, raises nothing more, and its thread is joined once it has ended
// (DcmWorkQueue::reapAbandoned). A reply is kEventEchoReply with a JSON text: "ok" ("1" or "0"),
// "appid" (address:port), "ip", "port", "name", and "title" when the target named one.
class dcmEcho : public DcmThreadOwner {
public:
    // Nodes verified at the same time.
    static constexpr int kParallel = 16;

    // Set by the owner before it lets the object go: no nodes are queued any more; stopThreads
    // drops those queued and ends the events.
    std::atomic<bool> stopping{false};

    dcmEcho();
    ~dcmEcho() override;
    dcmEcho(const dcmEcho&) = delete;
    dcmEcho& operator=(const dcmEcho&) = delete;

    // Each target text is "address,port" when addressOnly is set, else "name,address,port",
    // optionally followed by "@" and the AE title to call (the default called title otherwise):
    // everything after the first "@" is the title, so the name holds no "@".
    // Addresses swept by address only are reported when they answer; named nodes are reported
    // either way, so that a node that stopped answering is seen as such. A node still waiting
    // from an earlier call is not queued twice. Returns at once.
    bool echo(const char (*targets)[100], int count, bool addressOnly);

    // Returns without waiting for a verification under way (a connect to a silent node lasts the
    // connect time-out). Called on the thread that calls echo.
    void stopThreads() override;

private:
    // What the verifications share with the object, which may go before they end.
    struct Shared {
        DcmStopSignal stop;
        std::mutex mutex;
        std::set<std::string> queued;
    };

    // The reply text, empty when there is nothing to report.
    static std::string verify(const DcmStopSignal& stop, const std::string& name,
                              const std::string& ip, const std::string& port,
                              const std::string& title, bool reportFailure);
    static void finish(Shared& shared, const std::string& key, const std::string& reply);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<DcmWorkQueue> workers_ = std::make_unique<DcmWorkQueue>(kParallel);
};

}  // namespace dcmSDK
