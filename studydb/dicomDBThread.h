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

class dicomDBRequest;

namespace NSUI {
class NSDBDataModel;
class NSDBUtil;
}  // namespace NSUI

// The study database's worker: runs the list queries and stores received files, one request at
// a time, each under the database lock for its queries but never while it reads a DICOM file,
// which a broken or hostile one can make long. A filed image's series caches are cleared here,
// right after its filing. What waits for the main thread stays bounded however long the main
// loop does not run: a filing that announces nothing is not handed back, and past
// kMaxWaitingAnnouncements (a studydb::AnnouncementBound, whose places the hand-backs give back)
// the announcements are let go for one that tells the lists to read the library anew
// (readLibraryAnew), which waits in the place of the first one let go. A filing that
// replaced an image's content is handed back once per series folder while one waits, whatever
// the bound: the viewers showing that series must hear of it, and the folders are few.
class dicomDBThread : public NSUI::NSThread {
public:
    static constexpr std::size_t kMaxWaitingAnnouncements = 1000;

    // What the worker needs of the database that owns it; set before the first request.
    struct Host {
        std::recursive_mutex* lock = nullptr;
        std::function<bool()> ready;
        // The DICOM storage folder, ending in "/".
        std::function<std::string()> dicomRoot;
        // Files a received file; takes the lock for its database work itself.
        std::function<void(dicomDBRequest*, dcmSDK::dcmReader&)> storeReceivedFile;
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

    // Called on the worker after each received file's filing, with no lock held, before it is
    // handed back: how a test holds the worker there (the program sets none). It may be set or
    // cleared while the worker runs.
    static void setAfterReceivedFile(std::function<void()> hook);

protected:
    ~dicomDBThread() override = default;
    void process(NSUI::NSThreadRequest* request) override;
    bool keepResult(NSUI::NSThreadRequest* request) override;

private:
    void run(dicomDBRequest* request);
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
