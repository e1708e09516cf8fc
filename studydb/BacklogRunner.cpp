/*
 * Runs the backlog filing on a single thread guarded by threadMutex_, sharing the atomics stop_
 * and unfinished_ with it.
 */
#include "studydb/BacklogRunner.h"

#include <utility>

namespace studydb {

BacklogRunner::~BacklogRunner() {
    stop();
}

void BacklogRunner::start(Run run) {
    std::lock_guard<std::mutex> guard(threadMutex_);
    if (thread_.joinable()) {
        return;
    }
    stop_.store(false);
    unfinished_.store(true);
    thread_ = std::thread([this, run = std::move(run)] {
        if (run(&stop_)) {
            unfinished_.store(false);
        }
    });
}

void BacklogRunner::stop() {
    // Set before the lock is taken, so a stop queued behind start or another stop still asks a
    // running thread to end.
    stop_.store(true);
    std::lock_guard<std::mutex> guard(threadMutex_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BacklogRunner::started() {
    std::lock_guard<std::mutex> guard(threadMutex_);
    return thread_.joinable();
}

}  // namespace studydb
