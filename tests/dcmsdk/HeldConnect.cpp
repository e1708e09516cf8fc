/*
 * Hooks the library's before-connect callback so that only the first connect to one port blocks on
 * a condition variable until release, while other ports and later connects pass. The destructor
 * releases the held connect, waits for the library's abandoned work queues to end, then removes
 * the hook.
 */
#include "HeldConnect.h"

#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"
#include "tests/support/lib/WaitLimit.h"

#include <thread>

namespace bvtest {

HeldConnect::HeldConnect(int port) : port_(port) {
    dcmSDK::DcmNetwork::setBeforeConnect([this](int peer) {
        if (peer != port_) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Only the first connect is held; the notify wakes waitUntilHeld before this thread
        // blocks.
        if (++connects_ == 1) {
            changed_.notify_all();
            bvtest::waitOn(
                changed_, lock, [this] { return released_; }, "the held connect to be released");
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
    bvtest::waitOn(
        changed_, lock, [this] { return connects_ > 0; }, "a connect to be held");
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
    // Polls until reapAbandoned reports zero, giving up at the shared wait limit.
    if (!waitUntil([] { return dcmSDK::DcmWorkQueue::reapAbandoned() == 0; })) {
        giveUpWaiting("the abandoned work queues to end");
    }
}

}  // namespace bvtest
