#pragma once

#include "dcmsdk/dcmReader.h"
#include "studydb/AnnouncementBound.h"
#include "toolkit/core/NSThread.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class dicomDBRequest;

namespace NSUI {
class NSDBDataModel;
class NSDBUtil;
}  // namespace NSUI

// The study database's worker: runs the list queries one request at a time and stores received
// files queued one behind the other in batches (kMaxFilingBatch), each under the database lock
// for its queries but never while it reads a DICOM file, which a broken or hostile one can make
// long. A filed image's series caches are cleared here, right after its batch's filing. What waits
// for the main thread stays bounded however long the main loop does not run: a filing that
// announces nothing is not handed back, and past kMaxWaitingAnnouncements (a
// studydb::AnnouncementBound, whose places the hand-backs give back) the announcements are let go
// for one that tells the lists to read the library anew (readLibraryAnew), which waits in the
// place of the first one let go. A filing that replaced an image's content is handed back once per
// series folder while one waits, whatever the bound: the viewers showing that series must hear of
// it, and the folders are few.
class dicomDBThread : public NSUI::NSThread {
public:
    static constexpr std::size_t kMaxWaitingAnnouncements = 1000;
    // Received files queued one behind the other are filed together, at most this many: one
    // transaction, one clearing of each series folder's caches. The bound keeps a list read
    // queued behind them, and the database lock, waiting for no longer than one batch.
    static constexpr std::size_t kMaxFilingBatch = 64;

    // What the worker needs of the database that owns it; set before the first request.
    struct Host {
        std::recursive_mutex* lock = nullptr;
        std::function<bool()> ready;
        // The DICOM storage folder, ending in "/".
        std::function<std::string()> dicomRoot;
        // Files received files, in order; takes the lock for their database work itself.
        std::function<void(const std::vector<dicomDBRequest*>&, dcmSDK::dcmReader&)>
            storeReceivedFiles;
        // Called after a studies request ran.
        std::function<void()> studiesRead;
        // Images filed so far; called under the lock.
        std::function<long long()> filedSoFar;
        // A received file's record was dropped unfiled (the database closed meanwhile): the next
        // start files it from its folder.
        std::function<void()> lost;
    };

    dicomDBThread() = default;

    void setHost(const Host& host);
    void setConnection(NSUI::NSDBUtil* connection);

    // Clears the owner of every queued, finished or running request that the list made.
    void detachOwner(void* list);
    // Whether a received file waits in the queue to be filed (the running request not counted);
    // reads and markers are no unfiled work.
    bool hasQueuedFile();

    // Called on the worker once for each received file of a batch after the batch's filing, with
    // no lock held, before they are handed back: how a test holds the worker there (the program
    // sets none). It may be set or cleared while the worker runs.
    static void setAfterReceivedFile(std::function<void()> hook);

protected:
    ~dicomDBThread() override = default;
    void process(NSUI::NSThreadRequest* request) override;
    // Received files queued one behind the other, and the markers among them, are taken together.
    bool joinsBatch(const std::vector<NSUI::NSThreadRequest*>& taken,
                    NSUI::NSThreadRequest* next) override;
    void processBatch(const std::vector<NSUI::NSThreadRequest*>& batch) override;
    bool keepResult(NSUI::NSThreadRequest* request) override;

private:
    void run(dicomDBRequest* request);
    // Files the received files of a batch, clears their series' caches and lets their records go.
    void fileReceived(const std::vector<dicomDBRequest*>& files);
    bool readPatients(NSUI::NSDBDataModel& rows);
    // Queries under the lock, then reads each series' first file after letting it go.
    bool readStudies(const std::string& patientId, NSUI::NSDBDataModel& rows, long long& filedUpTo);
    void readFavorites(NSUI::NSDBDataModel& rows);

    // The series folders whose replaced images wait to be told.
    struct Waiting {
        std::mutex replacedMutex;
        std::set<std::string> replaced;
    };
    // Whether the request's replaced image is to be told: not when its folder's notice waits.
    bool holdReplacedNotice(dicomDBRequest& request);

    Host host_;
    // A filing's place is given back at its hand-back, before the lists are told of it.
    studydb::AnnouncementBound announcements_{kMaxWaitingAnnouncements};
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
    std::atomic<NSUI::NSDBUtil*> connection_{nullptr};
    dcmSDK::dcmReader reader_;
};
