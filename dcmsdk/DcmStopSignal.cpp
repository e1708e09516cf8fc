#include "dcmsdk/DcmStopSignal.h"

#include "dcmsdk/DcmCallbacks.h"

namespace dcmSDK {

bool DcmStopSignal::raise(unsigned int type, const char* text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_.load()) {
            return false;
        }
        ++raising_;
    }
    // Not under the lock: the callback may take locks of its own.
    raiseEvent(type, text);
    std::lock_guard<std::mutex> lock(mutex_);
    --raising_;
    raised_.notify_all();
    return true;
}

void DcmStopSignal::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.store(true);
    raised_.wait(lock, [this] { return raising_ == 0; });
}

}  // namespace dcmSDK
