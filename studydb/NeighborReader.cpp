/*
 * Queues read requests on an NSThread worker. process reads the neighbour rows and passes them to
 * the request's sift on the worker; resultCallback then runs each request's done unless the
 * request was cancelled.
 */
#include "studydb/NeighborReader.h"

#include "engine/base/RefPtr.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/NSThreadRequest.h"

#include <utility>

namespace {

class NeighborRead : public NSUI::NSThreadRequest {
public:
    bool readRows = true;
    NeighborReader::Sift sift;
    std::function<void()> done;
};

}  // namespace

NeighborReader::NeighborReader(dicomDB* library) : database(library) {
    resultCallback = [](NSUI::NSThreadRequest* request) {
        auto* read = dynamic_cast<NeighborRead*>(request);
        // The cancelled flag is checked again here, so a request cancelled after process ran still
        // skips done.
        if (read != nullptr && !read->cancelled && read->done) {
            read->done();
        }
    };
}

void NeighborReader::read(bool readRows, Sift sift, std::function<void()> done) {
    cocos2d::RefPtr<NeighborRead> request(new NeighborRead());
    request->readRows = readRows;
    request->sift = std::move(sift);
    request->done = std::move(done);
    addRequest(request.get());
}

void NeighborReader::process(NSUI::NSThreadRequest* request) {
    auto* read = dynamic_cast<NeighborRead*>(request);
    if (read == nullptr || read->cancelled) {
        return;
    }
    std::vector<neighborInfo> rows;
    // Without readRows, sift still runs, but it is given an empty vector.
    if (read->readRows) {
        database->getNeighbors(rows);
    }
    if (read->sift) {
        read->sift(rows);
    }
}
