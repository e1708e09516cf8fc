/*
 * Runs the neighbour table's jobs on the NSUI::NSThread worker, in three kinds: storing heard
 * peers, running given work on the library, and reading the table. Heard peers gather in the
 * shared `heard` vector under heardMutex. `storeQueued` keeps at most one store job waiting, and
 * that job swaps out the whole vector when it runs. Only read jobs carry `done`, and
 * resultCallback calls it for each read job that was not cancelled.
 */
#include "studydb/NeighborWorker.h"

#include "engine/base/RefPtr.h"
#include "studydb/dicomDB.h"
#include "toolkit/core/NSThreadRequest.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace {

class NeighborJob : public NSUI::NSThreadRequest {
public:
    // `kind` picks the branch in process; `work` is used only by kRun, while `readRows`, `sift`
    // and `done` are used only by kRead.
    enum Kind { kStoreHeard, kRun, kRead };

    Kind kind = kRead;
    std::function<void(dicomDB&)> work;
    bool readRows = true;
    NeighborWorker::Sift sift;
    std::function<void()> done;
};

}  // namespace

NeighborWorker::NeighborWorker(dicomDB* library) : database(library) {
    // Cancelled jobs are skipped here, and so are jobs with no `done`, so store and run jobs hand
    // nothing back.
    resultCallback = [](NSUI::NSThreadRequest* request) {
        auto* job = dynamic_cast<NeighborJob*>(request);
        if (job != nullptr && !job->cancelled && job->done) {
            job->done();
        }
    };
}

void NeighborWorker::storeHeard(const std::vector<neighborInfo>& peers) {
    {
        std::lock_guard<std::mutex> guard(heardMutex);
        // Appends under the lock, because the worker may be swapping the vector out at the same
        // moment.
        heard.insert(heard.end(), peers.begin(), peers.end());
        const auto kept = static_cast<std::size_t>(dicomDB::kMaxHeardPeers);
        // The table would forget the older ones at once.
        if (heard.size() > kept) {
            // Keeps only the newest `kept` entries: were kept 100 with 130 waiting, the first 30
            // are erased.
            heard.erase(heard.begin(), std::prev(heard.end(), static_cast<std::ptrdiff_t>(kept)));
        }
        // A store job already waiting will take these peers as well, so no second job is queued.
        if (storeQueued) {
            return;
        }
        storeQueued = true;
    }
    cocos2d::RefPtr<NeighborJob> job(new NeighborJob());
    job->kind = NeighborJob::kStoreHeard;
    addRequest(job.get());
}

void NeighborWorker::run(std::function<void(dicomDB&)> work) {
    cocos2d::RefPtr<NeighborJob> job(new NeighborJob());
    job->kind = NeighborJob::kRun;
    job->work = std::move(work);
    addRequest(job.get());
}

void NeighborWorker::read(bool readRows, Sift sift, std::function<void()> done) {
    cocos2d::RefPtr<NeighborJob> job(new NeighborJob());
    job->kind = NeighborJob::kRead;
    job->readRows = readRows;
    job->sift = std::move(sift);
    job->done = std::move(done);
    addRequest(job.get());
}

void NeighborWorker::process(NSUI::NSThreadRequest* request) {
    auto* job = dynamic_cast<NeighborJob*>(request);
    if (job == nullptr) {
        return;
    }
    // Checked before `cancelled`, so peers already taken from storeHeard are still saved.
    if (job->kind == NeighborJob::kStoreHeard) {
        std::vector<neighborInfo> batch;
        {
            std::lock_guard<std::mutex> guard(heardMutex);
            // Swapping and clearing `storeQueued` under one lock means any peer added after this
            // point queues a new job. saveNeighbors then runs outside the lock, so storeHeard
            // never waits on the database.
            batch.swap(heard);
            storeQueued = false;
        }
        database->saveNeighbors(batch);
        return;
    }
    if (job->cancelled) {
        return;
    }
    if (job->kind == NeighborJob::kRun) {
        job->work(*database);
        return;
    }
    std::vector<neighborInfo> rows;
    // Without readRows, `rows` stays empty and sift receives an empty vector.
    if (job->readRows) {
        database->getNeighbors(rows);
    }
    if (job->sift) {
        job->sift(rows);
    }
}
