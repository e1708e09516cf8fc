#include "studydb/dicomDB.h"

#include "engine/base/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/FolderBuffer.h"
#include "studydb/AnnouncementBound.h"
#include "studydb/AppLanguage.h"
#include "studydb/ArrivalIntake.h"
#include "studydb/ArrivalLedger.h"
#include "studydb/FilingMarker.h"
#include "studydb/LocalNetwork.h"
#include "studydb/RunMarker.h"
#include "studydb/StoreReconciler.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyListRows.h"
#include "studydb/StudyNotifications.h"
#include "studydb/StudyPaths.h"
#include "studydb/StudySchema.h"
#include "studydb/dicomDBRequest.h"
#include "studydb/dicomDBThread.h"
#include "toolkit/core/DebugLog.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/TextRoutines.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace {

const char* const kTitle = "rivodavo";

std::mutex& portMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& nodePort() {
    static std::string port = "4587";
    return port;
}

NSUI::NSNotificationCenter* centre() {
    return NSUI::NSNotificationCenter::getInstance();
}

std::atomic<std::size_t> maxWaitingToBeFiled{dicomDB::kMaxWaitingToBeFiled};
std::atomic<std::chrono::milliseconds::rep> roomWaitMilliseconds{dicomDB::kRoomWait.count()};

}  // namespace

void dicomDB::setIntakeLimits(const IntakeLimits& limits) {
    maxWaitingToBeFiled.store(limits.maxWaiting);
    roomWaitMilliseconds.store(limits.roomWait.count());
}

dicomDB::IntakeLimits dicomDB::intakeLimits() {
    IntakeLimits limits;
    limits.maxWaiting = maxWaitingToBeFiled.load();
    limits.roomWait = std::chrono::milliseconds(roomWaitMilliseconds.load());
    return limits;
}

dicomDB::dicomDB() = default;

dicomDB::~dicomDB() {
    shutdown();
}

void dicomDB::setNodePort(const std::string& port) {
    std::lock_guard<std::mutex> guard(portMutex());
    nodePort() = port;
}

std::string dicomDB::getNodePort() {
    std::lock_guard<std::mutex> guard(portMutex());
    return nodePort();
}

std::string dicomDB::getNodeTitle() {
    return kTitle;
}

bool dicomDB::init() {
    studyListLoaded = false;
    schemaVersion = kSchemaVersion;
    lastSeparatorTime = 0;
    hasSeparator = false;
    isReady = false;
    worker = new dicomDBThread();
    dicomDBThread::Host host;
    host.lock = &dbLock;
    host.ready = [this] { return ready(); };
    host.dicomRoot = [this] { return getDicomRoot(); };
    host.storeReceivedFiles = [this](const std::vector<dicomDBRequest*>& requests,
                                     dcmSDK::dcmReader& reader) {
        storeReceivedFiles(requests, reader);
    };
    host.studiesRead = [this] { studyListLoaded = true; };
    host.filedSoFar = [this] { return filedImages; };
    host.lost = [this] { keepUnfiledOnRecord(); };
    worker->setHost(host);
    worker->resultCallback = [this](NSUI::NSThreadRequest* request) { onRequestDone(request); };
    // Arrivals reach the worker from the thread that stored them, not through the main loop's
    // pass: a minimized window files on, and the node's bound on waiting objects holds only what
    // the filing has not caught up with. A marker the import queued behind its files follows
    // them the same way, so that it is handed back after them.
    studydb::ArrivalIntake::Taker taker;
    taker.file = [this](studydb::StoredFileRecord* record) { queueReceivedFile(record); };
    taker.marker = [this](studydb::FilingMarker* marker) { queueMarker(marker); };
    studydb::ArrivalIntake::attach(this, std::move(taker));
    openStorage();
    auto handler = [this](cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data) {
        onNotification(sender, key, data);
    };
    for (const int key : {studydb::NOTIFY_DICOM_FILE_RECEIVED, NSUI::NOTIFY_CAPTURE_SAVED,
                          isImageSDK::NOTIFY_FAVORITE_SAVED, studydb::NOTIFY_FAVORITE_TEXT_NOTE,
                          studydb::NOTIFY_FAVORITE_VOICE_NOTE}) {
        centre()->addObserver(this, nullptr, handler, key);
    }
    newFavoriteCount = 0;
    return true;
}

void dicomDB::shutdown() {
    // Nothing a sender was told is stored may be lost, and a quit does not wait on a backlog of
    // arrivals: the node stops first, what it announced is queued, and what of it the worker has
    // not filed stays on disk, the run left unclean so that the next start files it. Only the
    // request under way is waited for.
    server.StopDicomServer();
    studydb::ArrivalLedger::close(dicomFolder);
    studydb::ArrivalIntake::detach(this);
    backlog.stop();
    if (worker != nullptr) {
        centre()->deliverPendingTo(this, studydb::NOTIFY_DICOM_FILE_RECEIVED);
        if (worker->hasQueuedFile()) {
            keepUnfiledOnRecord();
        }
        worker->cancelAllRequests();
        // A close for a move under way waits for nothing more than that request either.
        closer.wait();
        stopThreadAndWait(worker);
        worker = nullptr;
    }
    closer.wait();
    centre()->removeObserver(this);
    held.release();
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    // Opening nothing closes the connection.
    connection.openDatabase(nullptr);
    isReady = false;
    markStopped();
    libraryLock.release();
}

void dicomDB::setFavoriteAddedHandler(const std::function<void()>& handler) {
    favoriteAdded = handler;
}

void dicomDB::makeDataPaths() {
    std::string base = cocos2d::FileUtils::getInstance()->getWritablePath();
    if (base.empty()) {
        base = (std::filesystem::temp_directory_path() / "brimvale").string() + "/";
    }
    dataRoot = base + "qn" + "/";
    dicomFolder = dataRoot + "dicom" + "/";
    const std::string chosen = NSUI::getEncodedUserDefault("app_dicom_path", "");
    if (!chosen.empty()) {
        dicomFolder = chosen.back() == '/' ? chosen : chosen + "/";
    }
    // The folder keeps the lock file; what goes inside it waits for the lock.
    std::error_code error;
    if (!std::filesystem::is_directory(dicomFolder, error)) {
        std::filesystem::create_directories(dicomFolder, error);
        NSUI::debugLog(NSUI::formatString("dicom folder:%s", dicomFolder.c_str()).c_str());
    }
}

std::string dicomDB::getDicomRoot() const {
    return server.getRoot();
}

std::string dicomDB::getDataRoot() const {
    return dataRoot;
}

void dicomDB::closeDatabase() {
    if (closer.closing()) {
        return;
    }
    held.startHolding();
    // Records waiting for the main loop's pass (the node posts none while the intake takes
    // them) are queued before the close begins.
    if (worker != nullptr) {
        centre()->deliverPendingTo(this, studydb::NOTIFY_DICOM_FILE_RECEIVED);
    }
    dicomDBThread* filing = worker;
    studydb::LibraryCloser::Steps steps;
    steps.stopNode = [this] {
        server.StopDicomServer();
        studydb::ArrivalLedger::close(dicomFolder);
    };
    steps.stopBacklog = [this] { backlog.stop(); };
    steps.fileQueued = [filing] {
        if (filing != nullptr) {
            filing->waitUntilIdle();
        }
    };
    steps.close = [this] {
        std::lock_guard<std::recursive_mutex> guard(dbLock);
        isReady = false;
        connection.openDatabase(nullptr);
        markStopped();
    };
    closer.start(std::move(steps));
}

bool dicomDB::databaseClosed() {
    return closer.closed();
}

std::size_t dicomDB::unfiledArrivals() {
    return studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode) +
           studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kImport);
}

void dicomDB::reopenDatabase() {
    // The close's order ends before the library opens again; its thread has done by now.
    closer.wait();
    bool opened = false;
    if (!lockLibrary()) {
        return;
    }
    studydb::ArrivalLedger::open(dicomFolder, &dbLock);
    const bool closed = held.holding();
    bool unclean = false;
    {
        std::lock_guard<std::recursive_mutex> guard(dbLock);
        opened = openDatabase(dicomFolder);
        if (!opened) {
            NSUI::debugLog("failed to create dicomdb");
        }
        isReady = opened;
        if (opened) {
            // The close kept the marker when something was left unfiled (a backlog stopped
            // part way among it); it moved with the library.
            unclean = studydb::RunMarker::begin(dicomFolder, closed);
        }
    }
    if (!opened) {
        return;
    }
    // Taken up again beside the node, which is still stopped: its partial files go first.
    if (unclean && !backlog.started()) {
        studydb::StoreReconciler::removePartialFiles(dicomFolder);
        startBacklog(std::filesystem::file_time_type::clock::now());
    }
    for (const auto& request : held.release()) {
        queue(request.get(), request->type == dicomDBRequest::kStudies);
    }
}

void dicomDB::openStorage() {
    makeDataPaths();
    // Nothing of the library is read or written before it is this process's own.
    if (!lockLibrary()) {
        return;
    }
    studydb::ArrivalLedger::open(dicomFolder, &dbLock);
    {
        std::lock_guard<std::recursive_mutex> guard(dbLock);
        if (openDatabase(dicomFolder)) {
            isReady = true;
        } else {
            NSUI::debugLog("failed to create dicomdb");
        }
    }
    std::string host;
    std::string addresses;
    studydb::LocalNetwork::getNetworkInfo(host, addresses);
    if (host.empty()) {
        host = "Win32";
    }
    if (isReady) {
        std::lock_guard<std::recursive_mutex> guard(dbLock);
        finishInterruptedRemoval();
    }
    // What an unclean end left unfiled is filed beside the node, once it listens: a backlog
    // of any size holds neither the screens nor the senders. The node's partial files go first,
    // before it writes new ones there.
    const auto runStart = std::filesystem::file_time_type::clock::now();
    const bool unclean = studydb::RunMarker::begin(dicomFolder, isReady);
    if (unclean) {
        const int partials = studydb::StoreReconciler::removePartialFiles(dicomFolder);
        NSUI::debugLog(NSUI::formatString("%d partial files removed", partials).c_str());
    } else if (!isReady) {
        keepUnfiledOnRecord();
    }
    const std::string port = getNodePort();
    server.setLanguage(studydb::currentLanguage());
    server.setPort(host.c_str(), port.c_str(), kTitle);
    server.setRoot(dicomFolder.c_str());
    using studydb::StoredFileRecord;
    dcmSDK::DcmIntake intake;
    intake.admit = [this](const std::string& partial, const std::string& root,
                          const std::string& folder, const std::string& name) {
        // A session never holds up the node's stop behind a filing that holds the lock: nothing
        // is stored, and its sender is told so.
        return studydb::ArrivalLedger::admit(
            partial, root, folder, name, &dbLock,
            [] {
                return StoredFileRecord::alive(StoredFileRecord::Origin::kNode) <
                       maxWaitingToBeFiled.load();
            },
            [this] { return server.isStopping(); });
    };
    // Each filed object's record ends and wakes the waiting sessions; so does the node's stop.
    intake.awaitRoom = [](std::chrono::steady_clock::time_point since,
                          const std::atomic<bool>& stopping) {
        const IntakeLimits limits = intakeLimits();
        return StoredFileRecord::waitForFewer(StoredFileRecord::Origin::kNode, limits.maxWaiting,
                                              since + limits.roomWait, stopping);
    };
    intake.wakeWaiting = [] { StoredFileRecord::wakeWaiting(); };
    intake.noRoomText = "no room came within the wait for it: the library has as many objects "
                        "waiting to be filed as it takes; refusing what else this association "
                        "sends while it has no room";
    server.setIntake(intake);
    server.BeginDicomServer();
    worker->setConnection(&connection);
    if (unclean) {
        startBacklog(runStart);
    }
}

void dicomDB::startBacklog(std::filesystem::file_time_type runStart) {
    // The centre is made on this thread before the thread that posts to it, which then only
    // reads it.
    centre();
    const dcmSDK::LanguageType language = studydb::currentLanguage();
    backlog.start([this, language, runStart](std::atomic<bool>* stop) {
        studydb::StoreReconciler::Watch watch;
        watch.stop = stop;
        watch.runStart = runStart;
        int shown = -1;
        watch.progress = [&shown](std::size_t done, std::size_t total) {
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            if (percent == shown) {
                return;
            }
            shown = percent;
            cocos2d::RefPtr<NSUI::NSNotificationData> data(new NSUI::NSNotificationData());
            data->intValue = static_cast<int>(done);
            data->intValue2 = static_cast<int>(total);
            centre()->postNotification(nullptr, studydb::NOTIFY_BACKLOG_PROGRESS, data.get(),
                                       nullptr, true);
        };
        // The lists learn of each new image as of an arrival, as many as wait for a pass at most.
        auto bound =
            std::make_shared<studydb::AnnouncementBound>(dicomDBThread::kMaxWaitingAnnouncements);
        watch.filed = [this, bound](const std::string& json) {
            announceFiled(NSUI::UIJson::getString(json, "patientID"), [&json, &bound] {
                if (cocos2d::RefPtr<NSUI::NSNotificationData> data = bound->announce(json)) {
                    centre()->postNotification(nullptr, studydb::NOTIFY_DB_PATIENTS_READY,
                                               data.get(), nullptr, true);
                }
            });
        };
        watch.replaced = [](const std::string& seriesFolder) {
            centre()->postString(nullptr, studydb::NOTIFY_SERIES_IMAGE_REPLACED, seriesFolder,
                                 nullptr, true);
        };
        auto outcome = studydb::StoreReconciler::reconcile(*this, language, watch);
        NSUI::debugLog(NSUI::formatString("store reconciled%s: %d filed, %d not filed, %d set "
                                          "aside, %d partial files removed",
                                          outcome.stopped ? " in part" : "", outcome.filed,
                                          outcome.notFiled, outcome.setAside,
                                          outcome.partialsRemoved)
                           .c_str());
        // What the database refused (a full disk) is filed once it takes them, in this run.
        for (auto& record : outcome.waiting) {
            keepForRetry(std::move(record));
        }
        return !outcome.stopped;
    });
}

void dicomDB::announceFiled(const std::string& patientId, const std::function<void()>& post) {
    // Posted under the lock a deletion marks its patient under: an announcement goes either
    // before the deletion's, or not at all.
    std::lock_guard<std::mutex> guard(announceMutex);
    if (removedPatients.count(patientId) == 0) {
        post();
    }
}

bool dicomDB::openDatabase(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(dbLock);
    if (!connection.openDatabase((folder + "dicomDB").c_str())) {
        NSUI::debugLog("failed to create dicomdb");
        return false;
    }
    if (!studydb::StudySchema::open(connection, kSchemaVersion)) {
        return false;
    }
    // What an earlier run left of a discovery flood is not read again at every tick.
    boundNeighborTable();
    return true;
}

bool dicomDB::queue(dicomDBRequest* request, bool toFront) {
    if (worker == nullptr) {
        return false;
    }
    // Reads wait from the start of a close, received files (and the markers behind them) only
    // once it is closed: those the node announced before the close are still filed in the folder
    // they were stored in.
    const bool arrival =
        request->type == dicomDBRequest::kReceivedFile || request->type == dicomDBRequest::kMarker;
    if (!isReady || !arrival) {
        if (held.hold(request)) {
            return true;
        }
        if (!isReady) {
            return false;
        }
    }
    if (!worker->addRequest(request)) {
        return false;
    }
    if (toFront) {
        worker->moveRequestToFront(request->requestId);
    }
    return true;
}

void dicomDB::requestPatients(const std::function<void(NSUI::NSDBDataModel*)>& callback) {
    requestPatientsFiledUpTo([callback](NSUI::NSDBDataModel* rows, long long) {
        if (callback) {
            callback(rows);
        }
    });
}

void dicomDB::requestPatientsFiledUpTo(
    const std::function<void(NSUI::NSDBDataModel*, long long filedUpTo)>& callback) {
    cocos2d::RefPtr<dicomDBRequest> request(new dicomDBRequest());
    request->type = dicomDBRequest::kPatients;
    request->listCallback = callback;
    request->requestId = dicomDBRequest::keyFor("db");
    queue(request.get(), false);
}

void dicomDB::requestStudies(const std::function<void(NSUI::NSDBDataModel*)>& callback,
                             const std::string& patientId, void* owner) {
    requestStudiesFiledUpTo(
        [callback](NSUI::NSDBDataModel* rows, long long) {
            if (callback) {
                callback(rows);
            }
        },
        patientId, owner);
}

void dicomDB::requestStudiesFiledUpTo(
    const std::function<void(NSUI::NSDBDataModel*, long long filedUpTo)>& callback,
    const std::string& patientId, void* owner) {
    if (patientId.empty()) {
        return;
    }
    cocos2d::RefPtr<dicomDBRequest> request(new dicomDBRequest());
    request->type = dicomDBRequest::kStudies;
    request->listCallback = callback;
    request->text = patientId;
    request->owner = owner;
    request->requestId = dicomDBRequest::keyFor(patientId);
    queue(request.get(), true);
}

void dicomDB::requestFavorites(const std::function<void(NSUI::NSDBDataModel*)>& callback) {
    cocos2d::RefPtr<dicomDBRequest> request(new dicomDBRequest());
    request->type = dicomDBRequest::kFavorites;
    request->callback = callback;
    queue(request.get(), false);
}

void dicomDB::detachRequestOwner(void* list) {
    if (worker != nullptr && list != nullptr) {
        worker->detachOwner(list);
    }
}

void dicomDB::onRequestDone(NSUI::NSThreadRequest* done) {
    auto* request = dynamic_cast<dicomDBRequest*>(done);
    if (request == nullptr) {
        return;
    }
    NSUI::NSDBDataModel* rows = request->result;
    request->result = nullptr;
    if (request->cancelled) {
        delete rows;
        return;
    }
    // Handed back after the files queued before it, whose announcements are posted already.
    if (request->type == dicomDBRequest::kMarker) {
        request->marker->arrive();
        return;
    }
    if (request->type == dicomDBRequest::kReceivedFile) {
        // Given back first: what the worker files from here on is announced again, since the
        // lists read the library only once told below.
        request->waitingPlace.reset();
        request->replacedPlace.reset();
        // A viewer showing the series holds the image's earlier pixels.
        if (request->imageReplaced) {
            centre()->postString(nullptr, studydb::NOTIFY_SERIES_IMAGE_REPLACED,
                                 request->seriesFolder, nullptr, true);
        }
        if (request->readLibraryAnew) {
            delete rows;
            for (const int key :
                 {studydb::NOTIFY_DB_PATIENTS_READY, studydb::NOTIFY_DB_STUDIES_READY}) {
                centre()->postNotification(this, key, NSUI::NSNotificationData::create(), nullptr,
                                           true);
            }
            return;
        }
        if (request->text.empty()) {
            delete rows;
            return;
        }
        std::unique_ptr<NSUI::NSDBDataModel> listed(rows);
        announceFiled(request->patientId, [&] {
            auto* data = NSUI::NSNotificationData::create();
            data->stringValue = request->text;
            centre()->postNotification(this, studydb::NOTIFY_DB_PATIENTS_READY, data, nullptr,
                                       true);
            if (listed) {
                cocos2d::RefPtr<studydb::StudyListRows> listRows(
                    new studydb::StudyListRows(std::move(*listed)));
                auto* listData = NSUI::NSNotificationData::create();
                listData->stringValue = request->text;
                listData->setObject(listRows.get());
                centre()->postNotification(this, studydb::NOTIFY_DB_STUDIES_READY, listData,
                                           nullptr, true);
            }
        });
        return;
    }
    // A studies request answers its attached owner even with no rows, so that a list waiting
    // for it stops waiting, and so does a favourites request, so that an empty notebook shows
    // its placeholder; the other requests answer only with rows.
    const bool studies = request->type == dicomDBRequest::kStudies;
    const bool always = studies || request->type == dicomDBRequest::kFavorites;
    const bool wanted = !studies || request->owner.load() != nullptr;
    if (wanted && rows != nullptr && (always || rows->getRowCount() > 0)) {
        if (request->listCallback) {
            request->listCallback(rows, request->filedUpTo);
        } else if (request->callback) {
            request->callback(rows);
        }
    }
    delete rows;
}

void dicomDB::onNotification(cocos2d::Ref*, unsigned key, NSUI::NSNotificationData* data) {
    if (data == nullptr) {
        return;
    }
    switch (key) {
    case studydb::NOTIFY_DICOM_FILE_RECEIVED:
        queueReceivedFile(studydb::StoredFileRecord::from(data));
        queueMarker(studydb::FilingMarker::from(data));
        return;
    case NSUI::NOTIFY_CAPTURE_SAVED:
        addCaptureFavorite(data->stringValue);
        return;
    case isImageSDK::NOTIFY_FAVORITE_SAVED:
        addDicomFavorite(data->stringValue, data->intValue, data->floatValue);
        return;
    case studydb::NOTIFY_FAVORITE_TEXT_NOTE:
        insertTextNote(data->stringValue);
        return;
    case studydb::NOTIFY_FAVORITE_VOICE_NOTE:
        insertVoiceNote(data->intValue, data->stringValue);
        return;
    default:
        return;
    }
}

void dicomDB::queueReceivedFile(studydb::StoredFileRecord* record) {
    // The notification keeps the record alive for the call; the request takes a reference.
    if (record == nullptr) {
        return;
    }
    if (!isReady) {
        keepUnfiledOnRecord();
        return;
    }
    cocos2d::RefPtr<dicomDBRequest> request(new dicomDBRequest());
    request->type = dicomDBRequest::kReceivedFile;
    request->setRecord(record);
    request->requestId = dicomDBRequest::keyFor(record->message().SeriesFolder);
    if (!queue(request.get(), false)) {
        keepUnfiledOnRecord();
        return;
    }
    arrivals.fetch_add(1);
}

void dicomDB::queueMarker(studydb::FilingMarker* marker) {
    if (marker == nullptr) {
        return;
    }
    cocos2d::RefPtr<dicomDBRequest> request(new dicomDBRequest());
    request->type = dicomDBRequest::kMarker;
    request->marker = cocos2d::RefPtr<studydb::FilingMarker>::retained(marker);
    if (!queue(request.get(), false)) {
        marker->arrive();
        return;
    }
    markers.fetch_add(1);
}

bool dicomDB::lockLibrary() {
    long holder = 0;
    const bool locked = libraryLock.acquire(dicomFolder, holder);
    libraryHolder.store(locked ? 0 : (holder > 0 ? holder : -1));
    if (!locked) {
        // An empty root: imports, reformats and retrievals of this process have nowhere to go.
        server.setRoot(nullptr);
        NSUI::debugLog(
            NSUI::formatString("library %s is in use by process %ld", dicomFolder.c_str(), holder)
                .c_str());
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(dicomFolder + "reformat", error)) {
        std::filesystem::create_directories(dicomFolder + "reformat", error);
    }
    server.setRoot(dicomFolder.c_str());
    return true;
}

void dicomDB::adoptLibraryLock(studydb::LibraryLock& held) {
    libraryLock.takeOver(held);
}

std::string dicomDB::libraryRefusal() const {
    const long holder = libraryHolder.load();
    if (holder == 0) {
        return std::string();
    }
    return holder > 0 ? NSUI::formatString("The library is in use by another copy of the program "
                                           "(process %ld)",
                                           holder)
                      : std::string("The library is in use by another copy of the program");
}

void dicomDB::keepUnfiledOnRecord() {
    waitingToBeFiled.keepForStart();
}

void dicomDB::keepForRetry(std::unique_ptr<dcmSDK::DCM_MESSAGE> record,
                           studydb::StoredFileRecord::Origin origin) {
    waitingToBeFiled.keep(cocos2d::RefPtr<studydb::StoredFileRecord>(
        new studydb::StoredFileRecord(std::move(record), origin)));
}

void dicomDB::retryUnfiled() {
    if (!isReady) {
        return;
    }
    // One that fails again comes back to the record from the worker.
    for (const auto& record : waitingToBeFiled.takeDue(studydb::WaitingToBeFiled::Clock::now())) {
        queueReceivedFile(record.get());
    }
}

void dicomDB::markStopped() {
    studydb::RunMarker::end(dicomFolder, libraryLock.owns(),
                            !waitingToBeFiled.empty() || backlog.unfinished());
}
