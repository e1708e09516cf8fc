#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace studydb {

// Closes the library for a move of its folder on a thread of its own, so that the main loop
// draws on, and shows the filing's progress, while the node's last arrivals are filed. The order
// of the close, stated here once:
//   1. the node stops: no new arrival, and every one it acknowledged is queued for filing;
//   2. the backlog stops after the object or listing entry at hand;
//   3. what is queued is filed in the folder it was stored in;
//   4. the connection closes under the database lock, and the run's marker ends unless something
//      is left without its row.
// The library folder's lock is none of its business: it stays held through the move, and the
// reopening at the new place lets go of it. The thread's last act is to say it is done; the main
// loop asks closed() on its passes, and the join then takes only the thread's exit.
class LibraryCloser {
public:
    struct Steps {
        std::function<void()> stopNode;
        std::function<void()> stopBacklog;
        // Returns once the queue has run dry, or once a quit has emptied it.
        std::function<void()> fileQueued;
        std::function<void()> close;
    };

    LibraryCloser() = default;
    // Waits for a close under way.
    ~LibraryCloser();
    LibraryCloser(const LibraryCloser&) = delete;
    LibraryCloser& operator=(const LibraryCloser&) = delete;

    // Starts the close; nothing while one is under way.
    void start(Steps steps);
    // Whether a close was started and has not been seen closed.
    bool closing() const { return thread_.joinable(); }
    // Main loop: true once no close is under way, joining the thread of one that has ended.
    bool closed();
    // Waits for the close's end: a quit, which has emptied the filing queue first.
    void wait();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
};

}  // namespace studydb
