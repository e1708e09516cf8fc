#include "HeldConnect.h"

#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"

#include <thread>

namespace bvtest {

HeldConnect::HeldConnect() {
    dcmSDK::DcmNetwork::setBeforeConnect([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++connects_ == 1) {
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
    });
}

HeldConnect::~HeldConnect() {
    release();
    joinAbandonedQueues();
    dcmSDK::DcmNetwork::setBeforeConnect(nullptr);
}

void HeldConnect::waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return connects_ > 0; });
}

bool HeldConnect::holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_ > 0 && !released_;
}

void HeldConnect::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void joinAbandonedQueues() {
    while (dcmSDK::DcmWorkQueue::reapAbandoned() != 0) {
        std::this_thread::yield();
    }
}

}  // namespace bvtest
