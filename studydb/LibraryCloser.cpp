/*
 * Runs the four close steps in order on one background thread, setting done_ only after the last
 * one returns.
 */
#include "studydb/LibraryCloser.h"

#include <utility>

namespace studydb {

LibraryCloser::~LibraryCloser() {
    wait();
}

void LibraryCloser::start(Steps steps) {
    // While the thread is unjoined, a second start does nothing, whether the close is still
    // running or has ended but not yet been seen by closed() or wait().
    if (thread_.joinable()) {
        return;
    }
    done_.store(false);
    thread_ = std::thread([this, steps = std::move(steps)] {
        steps.stopNode();
        steps.stopBacklog();
        steps.fileQueued();
        steps.close();
        done_.store(true);
    });
}

bool LibraryCloser::closed() {
    if (!thread_.joinable()) {
        return true;
    }
    if (!done_.load()) {
        return false;
    }
    thread_.join();
    return true;
}

void LibraryCloser::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace studydb
