#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace studydb {

// The thread that files what the last run left without a row, beside the node and the screens.
// Its order: start marks the backlog unfinished before the thread runs; stop asks the run to end
// after the object or the listing entry at hand and joins the thread; only a run that reached its
// end marks the backlog finished. Stopped part way it stays unfinished, so that the run marker
// stays and the next start, or the reopening after a move, takes the backlog up again.
class BacklogRunner {
public:
    // Files the backlog, asking `stop` between entries; true when it went through all of it.
    using Run = std::function<bool(std::atomic<bool>* stop)>;

    BacklogRunner() = default;
    // Stops the run under way.
    ~BacklogRunner();
    BacklogRunner(const BacklogRunner&) = delete;
    BacklogRunner& operator=(const BacklogRunner&) = delete;

    // Starts `run` on the runner's thread; nothing while a thread is started and not stopped.
    void start(Run run);
    // Any thread but the runner's own; a second caller waits for the first one's join.
    void stop();
    // Whether a thread was started and not stopped since.
    bool started();
    // Whether the backlog is not filed whole: running, or stopped part way.
    bool unfinished() const { return unfinished_.load(); }

private:
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> unfinished_{false};
};

}  // namespace studydb
