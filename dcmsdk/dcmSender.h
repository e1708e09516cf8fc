#pragma once

#include "dcmsdk/DcmStopSignal.h"
#include "dcmsdk/DcmThreadRegistry.h"
#include "dcmsdk/DcmWorkQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace dcmSDK {

// Sends a file, or every DICOM file of a folder and its sub-folders, to a node with C-STORE on a
// thread of its own. Events carry the task id as JSON: kEventSendProgress after each file
// ("taskID", "value" in percent), then kEventSendDone (every file accepted) or kEventSendFailed
// ("taskID", "reason": why, in words, for the user). A stop never waits for a send under way: it
// raises nothing more, the send ends after its current file, and its thread is joined once it has
// ended (DcmWorkQueue::reapAbandoned).
class dcmSender : public DcmThreadOwner {
public:
    // Set by the owner before it lets the sender go: no send starts any more; stopThreads ends
    // the events and the running send.
    std::atomic<bool> stopping{false};

    dcmSender();
    ~dcmSender() override;
    dcmSender(const dcmSender&) = delete;
    dcmSender& operator=(const dcmSender&) = delete;

    // The node the next send goes to, and the AE title its associations call (the default
    // called title when none or empty).
    void setIP(const char* ip, const char* port, const char* calledTitle = nullptr);
    // Starts sending path as task taskId; false while another send runs.
    bool send(int taskId, const char* path);
    bool isSending() const;

    // Returns without waiting for the send under way. Called on the thread that sends.
    void stopThreads() override;

private:
    // What a send shares with the sender, which may go before it ends.
    struct Shared {
        DcmStopSignal stop;
        std::atomic<bool> sending{false};
    };

    // The event that ends the task: kEventSendDone, or kEventSendFailed with its reason.
    static unsigned int run(DcmStopSignal& stop, int taskId, const std::string& path,
                            const std::string& ip, int port, const std::string& called,
                            std::string& reason);
    static void raise(DcmStopSignal& stop, unsigned int type, int taskId, float percent,
                      const std::string& reason = "");

    mutable std::mutex mutex_;
    std::string ip_;
    int port_ = 4587;
    std::string calledTitle_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<DcmWorkQueue> worker_ = std::make_unique<DcmWorkQueue>(1);
};

}  // namespace dcmSDK
