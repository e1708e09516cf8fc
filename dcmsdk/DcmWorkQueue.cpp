/*
 * Runs posted jobs on a pool that adds one thread per post while no thread is waiting, up to
 * maxThreads_. The job list and the counters are guarded by mutex_: run takes jobs, and stop drops
 * the queued ones and joins every thread. Abandoned queues are parked in a process-wide list and
 * destroyed once pending reads zero.
 */
#include "dcmsdk/DcmWorkQueue.h"

namespace dcmSDK {

namespace {

struct AbandonedQueues {
    std::mutex mutex;
    std::vector<std::unique_ptr<DcmWorkQueue>> queues;
};

AbandonedQueues& abandoned() {
    // Destroyed at exit, before the network library's state that a job still running reads.
    static AbandonedQueues queues;
    return queues;
}

}  // namespace

// A count of zero or below still gives one thread.
DcmWorkQueue::DcmWorkQueue(int maxThreads) : maxThreads_(maxThreads > 0 ? maxThreads : 1) {}

DcmWorkQueue::~DcmWorkQueue() {
    stop();
}

void DcmWorkQueue::post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return;
    }
    jobs_.push_back(std::move(job));
    // A thread counts as idle from before its wait, so a job posted while one waits wakes it
    // instead of starting another.
    if (idle_ == 0 && static_cast<int>(threads_.size()) < maxThreads_) {
        threads_.emplace_back(&DcmWorkQueue::run, this);
    } else {
        wake_.notify_one();
    }
}

void DcmWorkQueue::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        jobs_.clear();
        threads.swap(threads_);
    }
    // The joins run outside the lock, since each thread must retake mutex_ to see stopping_ and
    // leave its wait.
    wake_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = 0;
    stopping_ = false;
}

int DcmWorkQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(jobs_.size()) + running_;
}

void DcmWorkQueue::abandon(std::unique_ptr<DcmWorkQueue> queue) {
    if (queue == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex_);
        // With the queued jobs dropped, only the running ones remain, so pending falls to zero
        // once they end.
        queue->jobs_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(abandoned().mutex);
        abandoned().queues.push_back(std::move(queue));
    }
    reapAbandoned();
}

std::size_t DcmWorkQueue::reapAbandoned() {
    std::vector<std::unique_ptr<DcmWorkQueue>> ended;
    std::size_t running = 0;
    {
        std::lock_guard<std::mutex> lock(abandoned().mutex);
        auto& queues = abandoned().queues;
        for (auto it = queues.begin(); it != queues.end();) {
            // Nothing posts to an abandoned queue, so one found idle stays idle.
            if ((*it)->pending() == 0) {
                ended.push_back(std::move(*it));
                it = queues.erase(it);
            } else {
                ++running;
                ++it;
            }
        }
    }
    // Their threads wait for work only, so the joins end at once.
    ended.clear();
    return running;
}

void DcmWorkQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // running_ rises under the lock before the unlock, so pending never reads zero between
        // taking a job and finishing it.
        ++running_;
        lock.unlock();
        job();
        lock.lock();
        --running_;
    }
}

}  // namespace dcmSDK
