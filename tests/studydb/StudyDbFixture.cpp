/*
 * Provides the shared helpers for the study database tests. Frame pumps drive the engine's main
 * loop either in fixed steps or by the wall time that really passed. Other helpers reopen a
 * library folder and wait for its backlog, query under the database lock, and record
 * notifications. RAII guards swap in a loopback network source and the sweep state, then put both
 * back in reverse order. StudyDbTest points the DICOM path at its temporary folder and picks a
 * free node port before it makes the dicomDB, so both settings must come before construction.
 * TearDown pumps frames before shutdown so that queued hand-backs still reach a live database.
 * file() hands a record straight to the database and uses a later request as a barrier.
 */
#include "StudyDbFixture.h"

#include "dcmsdk/dcmServer.h"
#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "studydb/PeerInbox.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "studydb/SubnetSweeps.h"
#include "studydb/dicomDBRequest.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UILocalConfig.h"

#include <chrono>
#include <thread>

namespace studydbtest {

bool pumpUntil(const std::function<bool()>& condition, double seconds) {
    return bvtest::runFramesUntil(condition, seconds, 0.05f);
}

bool backlogFiled(dicomDB* db) {
    // Uses pumpUntil's default limit, so this returns false when reconciling has not ended within
    // 30 seconds.
    return pumpUntil([db] { return !db->reconciling(); });
}

::testing::AssertionResult reopenLibrary(const std::string& folder, dicomDB*& db) {
    // The path and port are set before the dicomDB is made, in the same order as
    // StudyDbTest::SetUp, so that its init picks up this folder and a port no earlier node holds.
    NSUI::setEncodedUserDefault("app_dicom_path", folder);
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    // `db` is assigned before any check, so the caller owns it and must shut it down and release
    // it even when a failure is returned.
    db = new dicomDB();
    if (!db->init()) {
        return ::testing::AssertionFailure() << "the library in " << folder << " did not open";
    }
    // A successful init is not taken as readiness; ready() is checked on its own.
    if (!db->ready()) {
        return ::testing::AssertionFailure() << "the library in " << folder << " is not ready";
    }
    if (!backlogFiled(db)) {
        return ::testing::AssertionFailure() << "the backlog in " << folder << " was not filed";
    }
    return ::testing::AssertionSuccess();
}

void pumpFrames(int frames) {
    bvtest::runFrames(frames, 0.6f);
}

bool pumpInRealTimeUntil(const std::function<bool()>& condition, double seconds,
                         const std::function<void()>& eachFrame) {
    // `start` bounds the whole wait, while `last` makes each frame's delta the real time since the
    // previous frame. For example, a pass that took 7 ms, counting the 2 ms sleep, hands mainLoop
    // about 0.007.
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (!condition()) {
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked before each frame, so a condition that never holds returns false
        // after about `seconds` plus at most one frame.
        if (now - start > std::chrono::duration<double>(seconds)) {
            return false;
        }
        cocos2d::Director::getInstance()->mainLoop(
            std::chrono::duration<float>(now - last).count());
        last = now;
        if (eachFrame) {
            eachFrame();
        }
        // The short sleep keeps the loop from spinning with near-zero frame deltas.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::vector<std::string>> selectRows(dicomDB* db, const std::string& sql) {
    // The recursive lock is held for the whole read, so a thread that already holds it can call
    // this without deadlocking.
    std::lock_guard<std::recursive_mutex> guard(db->getLock());
    NSUI::NSDBDataModel model;
    // A failed query is a non-fatal failure that carries the SQL, so the caller still gets back
    // whatever rows the model holds.
    EXPECT_TRUE(db->getConnection().getRecords(sql, &model)) << sql;
    std::vector<std::vector<std::string>> result;
    for (int r = 0; r < model.getRowCount(); ++r) {
        std::vector<std::string> row;
        // The column count is asked per row, not once for the whole result.
        for (int c = 0; c < model.getColumnCount(r); ++c) {
            row.push_back(model.getValue(r, c));
        }
        result.push_back(row);
    }
    return result;
}

// The old state is captured in the initializer, before enabling, so the destructor restores it
// even when sweeps were already on.
SweepsOn::SweepsOn() : previous_(studydb::SubnetSweeps::enabled()) {
    studydb::SubnetSweeps::setEnabled(true);
}

SweepsOn::~SweepsOn() {
    studydb::SubnetSweeps::setEnabled(previous_);
}

LoopbackNetwork::LoopbackNetwork(const std::string& ownAddress,
                                 std::vector<std::string> neighbours) {
    studydb::LocalNetwork::Source source;
    // Both lambdas capture by value, so the installed source outlives the constructor's arguments.
    source.info = [ownAddress](std::string& host, std::string& addresses) {
        host = "testhost";
        addresses = ownAddress;
    };
    source.subnetAddresses = [neighbours](std::vector<std::string>& addresses) {
        addresses = neighbours;
    };
    source.hasColon = [] { return false; };
    // setSource hands back the source it replaces; it is kept for the destructor.
    previous_ = studydb::LocalNetwork::setSource(source);
    // On only once the network is loopback, off again before it is the machine's.
    previousSweeps_ = studydb::SubnetSweeps::enabled();
    studydb::SubnetSweeps::setEnabled(true);
}

LoopbackNetwork::~LoopbackNetwork() {
    // Teardown runs in the reverse order of setup: sweeps go back to their old state while the
    // network is still loopback, and only then is the previous source restored.
    studydb::SubnetSweeps::setEnabled(previousSweeps_);
    studydb::LocalNetwork::setSource(previous_);
}

NSUI::NSNotificationData* peerSightings(const std::vector<std::string>& peers) {
    cocos2d::RefPtr<studydb::PeerSightings> sightings(new studydb::PeerSightings());
    sightings->peers = peers;
    auto* data = NSUI::NSNotificationData::create();
    data->setObject(sightings.get());
    return data;
}

KeyRecorder::KeyRecorder(int key) {
    // The observer has a null group and the given key. The callback captures `this`, so the
    // destructor's removeObserver must run before the recorder's vectors go away.
    NSUI::NSNotificationCenter::getInstance()->addObserver(
        this, nullptr,
        [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
            // A sighting spreads its peers into `texts`, one entry each, while any other payload
            // adds one text (its stringValue, or "" for null data). A sighting with two peers
            // therefore adds two texts but only one int and one id, and the vectors stop lining
            // up.
            auto* sightings =
                data != nullptr ? dynamic_cast<studydb::PeerSightings*>(data->object) : nullptr;
            if (sightings != nullptr) {
                texts.insert(texts.end(), sightings->peers.begin(), sightings->peers.end());
            } else {
                texts.push_back(data ? data->stringValue : "");
            }
            ints.push_back(data ? data->intValue : 0);
            ids.push_back(data ? data->intValue2 : 0);
            // A buffer is handed on only when onBuffer is set; otherwise this recorder ignores it.
            if (data && data->buffer && onBuffer) {
                onBuffer(data->buffer);
            }
        },
        key);
}

KeyRecorder::~KeyRecorder() {
    NSUI::NSNotificationCenter::getInstance()->removeObserver(this);
}

void StudyDbTest::SetUp() {
    // Each test gets its own DICOM folder under its temporary directory, with a trailing slash.
    NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
    dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
    db_ = new dicomDB();
    // An ASSERT here ends SetUp, but gtest still runs TearDown, which shuts down and releases the
    // database already assigned to db_.
    ASSERT_TRUE(db_->init());
    ASSERT_TRUE(db_->ready());
}

void StudyDbTest::TearDown() {
    // Frames are pumped first so that queued notifications and hand-backs arrive while the
    // database is still alive.
    pumpFrames();
    if (db_ != nullptr) {
        db_->shutdown();
        db_->release();
        db_ = nullptr;
    }
    // The path is cleared so that no later test opens this folder.
    NSUI::setEncodedUserDefault("app_dicom_path", "");
}

dcmSDK::DCM_MESSAGE* StudyDbTest::record(const std::string& patientName,
                                         const std::string& patientId, const std::string& studyUid,
                                         const std::string& seriesUid, const std::string& sopUid,
                                         const std::string& instance) {
    auto* message = new dcmSDK::DCM_MESSAGE();
    const auto put = [](char* slot, std::size_t size, const std::string& value) {
        dcmSDK::DCM_MESSAGE::setText(slot, size, value.c_str());
    };
    // Modality, sex, date and time are fixed, so records differ only in the identifiers passed in.
    put(message->Modality, 256, "CT");
    put(message->PatientName, 256, patientName);
    put(message->PatientID, 256, patientId);
    put(message->StudyInstanceUID, 256, studyUid);
    put(message->SeriesInstanceUID, 256, seriesUid);
    put(message->SOPInstanceUID, 256, sopUid);
    put(message->InstanceNumber, 256, instance);
    put(message->PatientSex, 256, "F");
    put(message->StudyDate, 256, "20240102");
    put(message->StudyTime, 256, "101010");
    // The SOP UID doubles as the file name.
    put(message->FileName, 1024, sopUid);
    char folder[1024];
    // getDicomFolder writes the folder for these four identifiers into `folder`; a slash is
    // appended before it is stored as the series folder.
    dcmSDK::dcmServer::getDicomFolder(patientName.c_str(), patientId.c_str(), studyUid.c_str(),
                                      seriesUid.c_str(), folder);
    put(message->SeriesFolder, 1024, std::string(folder) + "/");
    return message;
}

void StudyDbTest::post(dcmSDK::DCM_MESSAGE* message) {
    // Ownership of the message passes into post through unique_ptr, so the caller must not touch
    // it afterwards.
    studydb::StoredFileRecord::post(std::unique_ptr<dcmSDK::DCM_MESSAGE>(message));
}

std::vector<std::vector<std::string>> StudyDbTest::rows(const std::string& sql) {
    return selectRows(db_, sql);
}

void StudyDbTest::file(dcmSDK::DCM_MESSAGE* message) {
    // The UID is copied before the message is moved into the record, because it is needed for the
    // failure text later.
    const std::string uid = message->SOPInstanceUID;
    auto* stored = new studydb::StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE>(message));
    auto* data = NSUI::NSNotificationData::create();
    data->setObject(stored);
    // The reference taken by `new` is dropped once the record has been set on the notification
    // data.
    stored->release();
    // onNotification is called directly rather than through the notification center, so the
    // handler runs right now on this thread.
    db_->onNotification(nullptr, studydb::NOTIFY_DICOM_FILE_RECEIVED, data);
    // The worker runs requests in order: once a later request is answered, the file is stored.
    bool marker = false;
    db_->requestPatients([&marker](NSUI::NSDBDataModel*) { marker = true; });
    // In a void helper, a failed ASSERT returns only from file(); callers that must stop need to
    // check for a fatal failure themselves.
    ASSERT_TRUE(pumpUntil([&] { return marker; })) << uid;
}

}  // namespace studydbtest
