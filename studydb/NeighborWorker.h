#pragma once

#include "toolkit/core/NSThread.h"

#include <functional>
#include <mutex>
#include <vector>

class dicomDB;
struct neighborInfo;

// The neighbour table's work off the main thread: it stores the peers discovery hears and what
// verification answers, and reads the table for the task service's tick, so that the main loop
// never waits on the database lock, a commit or the table's size. Jobs run one after another in
// the order given and hand back in that order.
class NeighborWorker : public NSUI::NSThread {
public:
    // What a read does with the rows, on the worker.
    using Sift = std::function<void(const std::vector<neighborInfo>& rows)>;

    // The `library` outlives the worker: its owner stops the worker first.
    explicit NeighborWorker(dicomDB* library);

    // Peers heard by discovery: one job stores them with those heard after them until it runs.
    // Of more than the table keeps of heard peers, only the latest wait.
    void storeHeard(const std::vector<neighborInfo>& peers);
    // Runs `work` on the library after the jobs before it.
    void run(std::function<void(dicomDB& library)> work);
    // Reads every row (most recently contacted first), gives them to `sift` on the worker, then
    // runs `done` on the main thread. A read without `readRows` skips the table and only keeps
    // its place in the order.
    void read(bool readRows, Sift sift, std::function<void()> done);

protected:
    ~NeighborWorker() override = default;
    void process(NSUI::NSThreadRequest* request) override;

private:
    dicomDB* database;
    std::mutex heardMutex;
    std::vector<neighborInfo> heard;
    // A job that stores `heard` is queued and has not taken it yet.
    bool storeQueued = false;
};
