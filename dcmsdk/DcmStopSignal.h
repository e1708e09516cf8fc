#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dcmSDK {

// What the jobs of a thread owner share with it when the owner stops without waiting for them
// (DcmWorkQueue::abandon): whether it stopped, and the events they are raising. Once stop has
// returned, no job raises an event, so a job left running touches nothing of its owner's.
class DcmStopSignal {
public:
    bool stopped() const { return stopped_.load(); }
    // Raises the library event unless stopped; false when stopped.
    bool raise(unsigned int type, const char* text);
    // Waits for the events being raised, which end without the network.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable raised_;
    std::atomic<bool> stopped_{false};
    int raising_ = 0;
};

}  // namespace dcmSDK
