#pragma once

#include "dcmsdk/dcmServer.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "studydb/BacklogRunner.h"
#include "studydb/HeldRequests.h"
#include "studydb/LibraryCloser.h"
#include "studydb/LibraryFiles.h"
#include "studydb/LibraryLock.h"
#include "studydb/RemovalJournal.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/WaitingToBeFiled.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/NSThreadSafeDestroy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace dcmSDK {
class dcmReader;
struct DCM_MESSAGE;
}  // namespace dcmSDK

namespace studydb {
class FilingMarker;
}  // namespace studydb

namespace NSUI {
class NSNotificationData;
class NSThreadRequest;
}  // namespace NSUI

class dicomDBRequest;
class dicomDBThread;

// One row of the neighbour table: a peer that answered or announced itself.
struct neighborInfo {
    int id = -1;
    int device = 2;
    std::string lastTime;
    // Local time of the last successful contact.
    std::string wifi;
    int saveType = 3;
    std::string ip;
    std::string port = "4587";
    std::string name;
    unsigned char selected = 0;
    std::string appid;
    // The AE title a DICOM node's associations call; empty for the default called title.
    std::string title;
};

// What the database already holds of one received file.
struct recordIds {
    bool patient = false;
    bool study = false;
    bool series = false;
    bool image = false;
    std::string patientId;
    std::string studyId;
    std::string seriesId;
    std::string imageId;
    std::string patientUpdateTime;
    // The series' updateTime as the file set it (empty when it left a known series' time): the
    // date the patient list shows for the series.
    std::string seriesUpdateTime;
    // The file's place in the order this database filed images in (from 1), set when it is
    // filed.
    long long filed = 0;
};

// The local study library: the SQLite file "dicomDB" inside the DICOM folder, the series folders
// below it and the storage node that fills them. Every operation takes the one recursive
// database lock. Its sources follow its seams: life cycle and requests (dicomDB.cpp), synchronous
// reads and deletes (dicomDBQueries.cpp), neighbours (dicomDBNeighbors.cpp), received-file
// filing (dicomDBFiling.cpp) and favourites and notes (dicomDBFavorites.cpp); the schema lives
// in StudySchema, the announcement text in ReceivedFileJson, tag reading in SeriesTagReader. The
// backlog's thread (BacklogRunner), the close for a move (LibraryCloser), the requests held
// meanwhile (HeldRequests) and the run marker (RunMarker) each keep their order themselves.
class dicomDB : public cocos2d::Ref, public NSUI::NSThreadSafeDestroy {
public:
    static const int kSchemaVersion = 4;
    // Objects announced by the node that may wait to be filed at once; past it a session of the
    // node waits for room before it answers its sender, which sends nothing more meanwhile, so
    // the filing sets the pace. A resent object equal to the copy the library will keep waits for
    // nothing: it is acknowledged and dropped. Imports have a bound of their own
    // (importThread::kMaxWaiting).
    static constexpr std::size_t kMaxWaitingToBeFiled = 1000;
    // How long a session waits for room before it refuses its object as out of resources: well
    // inside the 30 s that many senders give an answer (our own sender too), and far longer than
    // the filing of one object, so only a filing held up (a deletion's lock, a full disk) ends
    // in a refusal.
    static constexpr std::chrono::milliseconds kRoomWait{15000};
    struct IntakeLimits {
        std::size_t maxWaiting = kMaxWaitingToBeFiled;
        std::chrono::milliseconds roomWait = kRoomWait;
    };
    // The node's bounds as above unless a test sets others; they hold from its next object on.
    static void setIntakeLimits(const IntakeLimits& limits);
    static IntakeLimits intakeLimits();

    dicomDB();
    ~dicomDB() override;

    virtual bool init();
    virtual void shutdown();

    // The port the storage node listens on ("4587"); set before init.
    static void setNodePort(const std::string& port);
    static std::string getNodePort();
    // The storage node's AE title.
    static std::string getNodeTitle();

    void makeDataPaths();
    std::string getDicomRoot() const;
    std::string getDataRoot() const;
    // Begins to close the library for a move of its folder and returns: the close runs on a
    // thread of its own in LibraryCloser's order, and the main loop asks databaseClosed() for its
    // end. The library folder's lock stays held. Requests made from now on are held and run once
    // reopenDatabase has opened it again; received files still reach the old folder's rows.
    void closeDatabase();
    // Main loop: whether no close is under way (the one begun has ended).
    bool databaseClosed();
    // Received and imported objects waiting to be filed: what a close still files.
    static std::size_t unfiledArrivals();
    // Opens the database of the current folder and runs the requests held while it was closed.
    // When the close left something unfiled, the backlog is filed again beside the node, which
    // the caller starts afterwards. Called once databaseClosed() says the close has ended.
    void reopenDatabase();
    bool openDatabase(const std::string& folder);

    // Rows (instanceID, file) ordered by instance number as a number.
    void getSeriesImages(NSUI::NSDBDataModel* out, const std::string& seriesId);
    bool deleteSeries(const std::string& seriesId);
    bool deletePatient(const std::string& patientId);
    bool deleteFavorite(int favoriteId);
    bool patientExists(const std::string& patientId);
    // What the patient's home row counts: its studies, series and images. False, leaving them
    // alone, when the patient cannot be read.
    bool patientCounts(const std::string& patientId, int& studies, int& series, int& images);
    int getMaxId(const std::string& table, const std::string& column);

    // The saveType of a neighbour row: a node that answered a verification, kept for good, and
    // a peer only heard by discovery, forgotten as below.
    static constexpr int kNodeAnswered = 3;
    static constexpr int kPeerHeard = 4;
    // The peers only heard by discovery that the table keeps: the most recently heard. A flood
    // of messages under new application ids leaves no more.
    static constexpr int kMaxHeardPeers = 300;
    // A peer only heard by discovery and not heard for this many days is forgotten.
    static constexpr int kForgetHeardAfterDays = 7;

    // A node that answered a verification: stored, or updated, and kept. An empty title keeps
    // the one the row has: only a contact that called a title sets it.
    void saveNeighbor(int device, const std::string& name, const std::string& ip,
                      const std::string& port, const std::string& appid,
                      const std::string& title = std::string());
    // Peers (device, name, ip, port, appid, title) heard by discovery, in one transaction: all or
    // none. A new one is a heard peer; a known one keeps its kind. The heard peers past the bound
    // are forgotten in the same transaction.
    void saveNeighbors(const std::vector<neighborInfo>& peers);
    // Most recently contacted first.
    void getNeighbors(std::vector<neighborInfo>& out);
    void setNeighborWifi(const std::string& appid);

    // Requests answered on the worker; the callback runs on the main thread with rows that live
    // for the call only. Dropped while the database is not ready. The patients and favourites
    // callbacks run only with rows; a studies callback runs, empty model included, while its
    // owner is attached.
    void requestPatients(const std::function<void(NSUI::NSDBDataModel*)>& callback);
    // The same, with how many images this database had filed when it read the list: those
    // whose announcement's "filed" is no more are counted in it.
    void requestPatientsFiledUpTo(
        const std::function<void(NSUI::NSDBDataModel*, long long filedUpTo)>& callback);
    void requestStudies(const std::function<void(NSUI::NSDBDataModel*)>& callback,
                        const std::string& patientId, void* owner);
    // The same, with how many images this database had filed when it read the rows.
    void requestStudiesFiledUpTo(
        const std::function<void(NSUI::NSDBDataModel*, long long filedUpTo)>& callback,
        const std::string& patientId, void* owner);
    void requestFavorites(const std::function<void(NSUI::NSDBDataModel*)>& callback);
    void detachRequestOwner(void* list);
    void onRequestDone(NSUI::NSThreadRequest* request);

    // Called on the main thread after every capture or favourite DICOM file offered to the
    // favourites, stored or not; the owner gives the user feedback.
    void setFavoriteAddedHandler(const std::function<void()>& handler);

    // Received files and favourites.
    void onNotification(cocos2d::Ref* sender, unsigned key, NSUI::NSNotificationData* data);
    bool findRecordIds(const dcmSDK::DCM_MESSAGE& record, recordIds& ids);
    // The file's rows in a transaction of their own, and its place in the filing order.
    bool insertReceivedFile(const dcmSDK::DCM_MESSAGE& record, recordIds& ids);
    // What became of a received file against the folder its series row records.
    enum class Placing {
        kPlaced,   // it lies in that folder (or its series is new) and the record names it
        kWaiting,  // the database did not answer; the file is where it arrived
        kRefused,  // that folder cannot take it, nor will while the row stands
    };
    // A file of a series the library holds is moved into the folder its series row records, and
    // the record names that folder.
    Placing fileIntoRecordedFolder(dcmSDK::DCM_MESSAGE& record, const recordIds& ids);
    // A copy of an image the library holds, which arrived beside its row's file in the folder
    // the record names (once placed), takes that file's place: the row names the newest copy
    // and none stays beside it. `compared` is the comparison of the copy with its image made
    // before the database lock was taken (LibraryFiles::compareWithImage). True when the image's
    // file took other content.
    bool fileOverKnownImage(const dcmSDK::DCM_MESSAGE& record, const recordIds& ids,
                            const studydb::LibraryFiles::Comparison& compared);
    // Whether the record's file is the copy of its object that arrived last, which alone is
    // filed; an earlier copy is removed (ArrivalLedger). Asked before a new image row.
    bool newestOfItsObject(const dcmSDK::DCM_MESSAGE& record);
    // The worker's part of received files, in queue order: their rows in one transaction under
    // the database lock (a file whose rows fail is rolled back alone and kept for a retry), and
    // for the loaded study list the row of each new series, whose first file is read after the
    // lock is let go.
    void storeReceivedFiles(const std::vector<dicomDBRequest*>& requests,
                            dcmSDK::dcmReader& reader);
    int insertFavorite();
    int insertImageFavorite(const std::string& path, float ratio);
    int insertDicomFavorite(const std::string& path, float scale);
    int insertTextNote(const std::string& text);
    int insertVoiceNote(int seconds, const std::string& path);

    std::recursive_mutex& getLock() { return dbLock; }
    NSUI::NSDBUtil& getConnection() { return connection; }
    dcmSDK::dcmServer& getServer() { return server; }
    bool ready() const { return isReady.load(); }
    // Whether the start's reconcile of what the last run left unfiled is still running beside
    // the node (its progress is NOTIFY_BACKLOG_PROGRESS).
    bool reconciling() const { return backlog.unfinished(); }
    // Arrivals handed to the worker for filing since the database was made.
    std::size_t arrivalsQueued() const { return arrivals.load(); }
    // Markers queued behind arrivals since the database was made.
    std::size_t markersQueued() const { return markers.load(); }
    // Files again what the database could not take when it arrived (a full disk): a bounded
    // batch once its interval has passed, which grows while nothing gets filed; the worker files
    // each or keeps it for a later batch. The service calls it every second.
    void retryUnfiled();
    // Takes the lock a mover kept on the library's new folder, so that reopenDatabase there finds
    // it this process's own.
    void adoptLibraryLock(studydb::LibraryLock& held);
    // Another process holds the library folder's lock: its process id, -1 when unknown; 0 while
    // the library is this process's own.
    long libraryInUseBy() const { return libraryHolder.load(); }
    // The user's text for why the library is not this process's ("" while it is): imports,
    // reformats and retrievals refuse with it.
    std::string libraryRefusal() const;

    std::atomic<int> newFavoriteCount{0};
    std::atomic<bool> studyListLoaded{false};

protected:
    void openStorage();

    std::string dicomFolder;
    std::string dataRoot;
    NSUI::NSDBUtil connection;
    dcmSDK::dcmServer server;
    std::recursive_mutex dbLock;
    dicomDBThread* worker = nullptr;
    std::atomic<bool> isReady{false};
    studydb::BacklogRunner backlog;
    std::atomic<std::size_t> arrivals{0};
    std::atomic<std::size_t> markers{0};
    int schemaVersion = kSchemaVersion;
    // Monotonic microseconds of the last accepted time separator.
    std::int64_t lastSeparatorTime = 0;
    bool hasSeparator = false;

private:
    struct ReceivedFiling;
    enum class Filed { kDone, kRetry };
    // One received file of a batch under the database lock: its look-up, its place in its
    // series' folder and its rows (inside the batch's transaction when `batched`, else in one of
    // their own); kRetry when it is to be filed again later.
    Filed fileUnderLock(ReceivedFiling& filing, bool batched);
    // The rows of a received file, inside the caller's transaction.
    bool insertReceivedRows(const dcmSDK::DCM_MESSAGE& record, recordIds& ids);
    // Reads the rows `sql` makes of the patient's row id (bound as its one value) in a transaction
    // of its own; false when the id is no row id, or the query fails or finds nothing.
    bool readPatientRow(const std::string& patientId, const std::string& sql,
                        NSUI::NSDBDataModel* rows);
    bool queue(dicomDBRequest* request, bool toFront);
    // Upserts the peers by application id, a new row of the given kind; false when a statement
    // failed (inside the caller's transaction).
    bool upsertNeighbors(const std::vector<neighborInfo>& peers, int kind, bool setKind);
    // Deletes the heard peers not heard for kForgetHeardAfterDays and those past
    // kMaxHeardPeers, the least recently heard first (inside the caller's transaction).
    bool forgetHeardPeers();
    // Rows of a run that did not tell the two kinds apart become heard peers, unless they are
    // what a verification answer stores; then the bound applies. Runs as the database opens.
    void boundNeighborTable();
    // Commits the deletion begun on the connection once its folders are journaled; false (and
    // rolled back) when either fails.
    bool commitRemoval(const std::vector<studydb::RemovalJournal::Entry>& entries);
    // A committed deletion took the patient's row: no filing announced from now on names it, so
    // that no list keeps a row of a patient the library no longer has; `announce` tells the lists
    // (NOTIFY_PATIENT_CHANGED) after any announcement made before it.
    void patientRemoved(const std::string& patientId, bool announce);
    // Posts a filing's announcements through `post` unless a deletion took its patient since.
    void announceFiled(const std::string& patientId, const std::function<void()>& post);
    // Completes a removal that an earlier run committed but did not finish.
    void finishInterruptedRemoval();
    void onFavoriteAdded();
    // Called on the main thread, the node's threads and the import's.
    void queueReceivedFile(studydb::StoredFileRecord* record);
    // Behind the received files queued before it; it arrives when it is handed back, or at once
    // when the worker takes nothing. Called on the main thread and the import's.
    void queueMarker(studydb::FilingMarker* marker);
    void addCaptureFavorite(const std::string& path);
    void addDicomFavorite(const std::string& path, int mode, float scale);
    // Inserts a favourite row with the next ID: type, message, image and scale text.
    bool insertFavoriteRow(int type, const std::string& message, const std::string& image,
                           const NSUI::NSDBValue& scale, int& id);

    // Takes the library folder's lock and then sets the library's root; false, with no root and
    // nothing opened, when another process has it.
    bool lockLibrary();
    // Files what the last run left without a row on the backlog's thread (BacklogRunner).
    void startBacklog(std::filesystem::file_time_type runStart);
    // Marks the run unclean for good: a stored object announced by the node has no row.
    void keepUnfiledOnRecord();
    // An announced object the database refused is filed again by retryUnfiled; until then the
    // run stays unclean, so that a start files it from the folder. The record names where its
    // file is.
    void keepForRetry(
        std::unique_ptr<dcmSDK::DCM_MESSAGE> record,
        studydb::StoredFileRecord::Origin origin = studydb::StoredFileRecord::Origin::kNode);
    // Ends the run's marker (RunMarker) unless an announced object is still without its row.
    void markStopped();

    std::function<void()> favoriteAdded;
    // Announced objects without their image row.
    studydb::WaitingToBeFiled waitingToBeFiled;
    // Images filed since the database was made; under dbLock.
    long long filedImages = 0;
    // The patients deletions took (row ids are never used again), and the order of their
    // announcement against the filings'.
    std::mutex announceMutex;
    std::unordered_set<std::string> removedPatients;
    studydb::LibraryLock libraryLock;
    std::atomic<long> libraryHolder{0};
    // Requests made while the connection was closed for a move.
    studydb::HeldRequests held;
    studydb::LibraryCloser closer;
};
