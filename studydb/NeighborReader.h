#pragma once

#include "toolkit/core/NSThread.h"

#include <functional>
#include <vector>

class dicomDB;
struct neighborInfo;

// Reads the neighbour table for the task service's tick off the main thread, so that the tick
// never waits on the database lock nor on the table's size. Reads run one after another in the
// order asked and hand back in that order.
class NeighborReader : public NSUI::NSThread {
public:
    // What a read does with the rows, on the worker.
    using Sift = std::function<void(const std::vector<neighborInfo>& rows)>;

    // The `library` outlives the worker: its owner stops the worker first.
    explicit NeighborReader(dicomDB* library);

    // Reads every row (most recently contacted first), gives them to `sift` on the worker, then
    // runs `done` on the main thread. A read without `readRows` skips the table and only keeps
    // its place in the order.
    void read(bool readRows, Sift sift, std::function<void()> done);

protected:
    ~NeighborReader() override = default;
    void process(NSUI::NSThreadRequest* request) override;

private:
    dicomDB* database;
};
