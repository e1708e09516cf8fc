// Received files queued one behind the other are filed together, in one transaction: what the
// batch must not change of filing one file at a time. A file whose rows fail leaves the others
// filed and waits for a retry; the announcements come in the order of the queue with their places
// in the filing order; a deletion of the patient after the batch's commit but before its hand-back
// lets none of it be announced after the deletion's.
#include "StudyDbFixture.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyListRows.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDBThread.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::string kStudy = "1.2.826.0.1.3680043.9.890.1";
const std::string kSeries = kStudy + ".1";

// Holds the worker after the filing of its n-th received file (counted from the gate's making)
// until the test lets it past: the files queued meanwhile wait behind it and make one batch. Its
// end lets the worker go and takes the hook away, also when the test fails.
class WorkerGate {
public:
    WorkerGate() {
        dicomDBThread::setAfterReceivedFile([state = state_] {
            const int call = ++state->calls;
            // Bounded: a gate never opened fails the test's own wait rather than hang the worker.
            const auto deadline = std::chrono::steady_clock::now() + bvtest::kWaitLimit;
            while (call > state->allowed.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~WorkerGate() {
        allow(1 << 30);
        dicomDBThread::setAfterReceivedFile(nullptr);
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // Lets the worker past its first `filings` filings.
    void allow(int filings) { state_->allowed = filings; }
    // Waits until the worker holds after its n-th filing.
    void waitForFiling(int n) const {
        if (!bvtest::waitUntil([&] { return state_->calls.load() >= n; })) {
            bvtest::giveUpWaiting("the worker's filing " + std::to_string(n));
        }
    }

private:
    struct State {
        std::atomic<int> calls{0};
        std::atomic<int> allowed{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The announcements of the lists and the patient changes, in the order they were delivered.
class Announcements {
public:
    Announcements() {
        for (const int key : {studydb::NOTIFY_DB_PATIENTS_READY, studydb::NOTIFY_DB_STUDIES_READY,
                              studydb::NOTIFY_PATIENT_CHANGED}) {
            NSUI::NSNotificationCenter::getInstance()->addObserver(
                this, nullptr,
                [this, key](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                    Told told{key, data != nullptr ? data->stringValue : std::string(), {}};
                    if (auto* rows = data != nullptr
                                         ? dynamic_cast<studydb::StudyListRows*>(data->object)
                                         : nullptr) {
                        const NSUI::NSDBDataModel& model = rows->rows();
                        for (int row = 0; row < model.getRowCount(); ++row) {
                            // The image count of a new series.
                            told.seriesImages.push_back(
                                model.getColumnCount(row) > 4 ? model.getValue(row, 4) : "");
                        }
                    }
                    told_.push_back(std::move(told));
                },
                key);
        }
    }
    ~Announcements() { NSUI::NSNotificationCenter::getInstance()->removeObserver(this); }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    struct Told {
        int key = 0;
        std::string text;
        std::vector<std::string> seriesImages;
    };
    std::vector<Told> of(int key) const {
        std::vector<Told> kept;
        for (const Told& told : told_) {
            if (told.key == key) {
                kept.push_back(told);
            }
        }
        return kept;
    }
    const std::vector<Told>& all() const { return told_; }

private:
    std::vector<Told> told_;
};

std::string field(const std::string& json, const char* key) {
    return NSUI::UIJson::getString(json, key);
}

class FilingBatchTest : public studydbtest::StudyDbTest {
protected:
    void SetUp() override {
        NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
        dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
        db_ = new dicomDB();
        ASSERT_TRUE(db_->init());
        ASSERT_TRUE(db_->ready());
    }

    // Queues the record as the node's intake does, with no frame run.
    void queue(dcmSDK::DCM_MESSAGE* message) {
        auto* stored = new studydb::StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE>(message));
        auto* data = NSUI::NSNotificationData::create();
        data->setObject(stored);
        stored->release();
        db_->onNotification(nullptr, studydb::NOTIFY_DICOM_FILE_RECEIVED, data);
    }

    // Holds the worker after a filing of its own, queues the records behind it and lets it take
    // them: one batch. Returns once the batch is filed, the worker holding before its hand-back.
    void fileAsOneBatch(WorkerGate& gate, const std::vector<dcmSDK::DCM_MESSAGE*>& batch) {
        queue(record("Hold^Harry", "H1", "1.2.826.0.1.3680043.9.890.9",
                     "1.2.826.0.1.3680043.9.890.9.1", "1.2.826.0.1.3680043.9.890.9.1.1"));
        gate.waitForFiling(1);
        for (dcmSDK::DCM_MESSAGE* message : batch) {
            queue(message);
        }
        gate.allow(1);
        gate.waitForFiling(2);
    }

    static std::string sop(int n) { return kSeries + "." + std::to_string(n); }
    static dcmSDK::DCM_MESSAGE* image(int n, const std::string& name = "Batch^Bea") {
        return record(name, "B1", kStudy, kSeries, sop(n), std::to_string(n));
    }
    std::size_t imageRows() { return rows("select ID from image").size(); }
};

// The first file of a new patient's batch fails its image row (a value the database refuses), and
// so does one in the middle: their savepoints take back what they wrote, the patient's, study's
// and series' rows included, the others are filed under rows of their own, and the two wait for a
// retry that files them once the database takes them.
TEST_F(FilingBatchTest, AFileWhoseRowsFailLeavesTheOthersOfItsBatchFiledAndIsFiledAgainLater) {
    {
        std::lock_guard<std::recursive_mutex> guard(db_->getLock());
        ASSERT_TRUE(db_->getConnection().executeSql(
            "create trigger refuseOdd before insert on image when new.imageUID in ('" + sop(1) +
            "','" + sop(3) + "') begin select raise(abort, 'refused'); end;"));
    }
    const std::size_t aliveBefore =
        studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode);
    Announcements told;
    WorkerGate gate;
    fileAsOneBatch(gate, {image(1), image(2), image(3), image(4), image(5)});
    // The worker holds after the batch: it was filed as one.
    EXPECT_EQ(imageRows(), 4u);
    gate.allow(1 << 30);
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return told.of(studydb::NOTIFY_DB_PATIENTS_READY).size() == 4; }));

    const auto images = rows("select imageUID from image,series,study,patient where "
                             "image.seriesID=series.ID and series.studyID=study.ID and "
                             "study.patientID=patient.ID and patient.name='Batch^Bea' "
                             "order by image.ID");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0][0], sop(2));
    EXPECT_EQ(images[1][0], sop(4));
    EXPECT_EQ(images[2][0], sop(5));
    EXPECT_EQ(rows("select ID from patient where name='Batch^Bea'").size(), 1u);
    EXPECT_EQ(rows("select ID from study where studyUID='" + kStudy + "'").size(), 1u);
    EXPECT_EQ(rows("select ID from series where seriesUID='" + kSeries + "'").size(), 1u);
    // The first filed of the batch tells the patient as new, the rows its failed forerunner
    // wrote being gone.
    const auto patients = told.of(studydb::NOTIFY_DB_PATIENTS_READY);
    EXPECT_EQ(field(patients[1].text, "name"), "Batch^Bea");
    EXPECT_EQ(field(patients[1].text, "seriesNumber"), "1");
    EXPECT_EQ(field(patients[2].text, "seriesNumber"), "0");
    EXPECT_EQ(studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode),
              aliveBefore + 2);

    {
        std::lock_guard<std::recursive_mutex> guard(db_->getLock());
        ASSERT_TRUE(db_->getConnection().executeSql("drop trigger refuseOdd;"));
    }
    db_->retryUnfiled();
    ASSERT_TRUE(studydbtest::pumpUntil(
        [&] { return told.of(studydb::NOTIFY_DB_PATIENTS_READY).size() == 6; }));
    EXPECT_EQ(imageRows(), 6u);
    EXPECT_EQ(studydb::StoredFileRecord::alive(studydb::StoredFileRecord::Origin::kNode),
              aliveBefore);
}

// A batch's announcements come in the order its files were queued, each with its own place in
// the filing order, and the study list's row of a new series counts the images the series had
// when its first file was filed, not those the rest of the batch added.
TEST_F(FilingBatchTest, ABatchIsAnnouncedInQueueOrderWithEachFilesPlace) {
    db_->studyListLoaded = true;
    Announcements told;
    WorkerGate gate;
    std::vector<dcmSDK::DCM_MESSAGE*> batch;
    const int count = 12;
    for (int n = 1; n <= count; ++n) {
        // Two series taking turns, queued out of their instance order.
        const std::string series = kSeries + (n % 2 == 0 ? "" : "0");
        batch.push_back(record("Order^Olga", "O1", kStudy, series,
                               series + "." + std::to_string(count + 1 - n)));
    }
    fileAsOneBatch(gate, batch);
    EXPECT_EQ(imageRows(), static_cast<std::size_t>(count + 1));
    gate.allow(1 << 30);
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        return told.of(studydb::NOTIFY_DB_STUDIES_READY).size() ==
               static_cast<std::size_t>(count + 1);
    }));

    const auto patients = told.of(studydb::NOTIFY_DB_PATIENTS_READY);
    const auto studies = told.of(studydb::NOTIFY_DB_STUDIES_READY);
    ASSERT_EQ(patients.size(), static_cast<std::size_t>(count + 1));
    const auto filedImages = rows("select imageUID from image order by ID");
    for (int i = 0; i <= count; ++i) {
        EXPECT_EQ(std::atoll(field(patients[i].text, "filed").c_str()), i + 1) << i;
        EXPECT_EQ(studies[i].text, patients[i].text) << i;
        // The rows were written in the order the announcements tell.
        EXPECT_EQ(field(patients[i].text, "seriesID"),
                  rows("select seriesID from image where imageUID='" + filedImages[i][0] + "'")
                      .at(0)
                      .at(0))
            << i;
    }
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(filedImages[i][0],
                  kSeries + (i % 2 == 0 ? "" : "0") + "." + std::to_string(count + 1 - i))
            << i;
        const bool newSeries = i <= 2;
        EXPECT_EQ(field(patients[i].text, "seriesNumber"), newSeries ? "1" : "0") << i;
        EXPECT_EQ(studies[i].seriesImages,
                  newSeries ? std::vector<std::string>{"1"} : std::vector<std::string>{})
            << i;
    }
}

// The patient is deleted once a batch of its files is committed and before the batch is handed
// back: no row of it stays, and none of the batch is announced after the deletion's patient
// change, which comes after what was announced before it.
TEST_F(FilingBatchTest, APatientDeletedBeforeItsBatchIsHandedBackIsNotAnnouncedAfterTheDeletion) {
    file(image(1));
    const auto patient = rows("select ID from patient where name='Batch^Bea'");
    ASSERT_EQ(patient.size(), 1u);
    const std::string patientId = patient[0][0];
    Announcements told;
    WorkerGate gate;
    fileAsOneBatch(gate, {image(2), image(3), image(4), image(5)});
    EXPECT_EQ(imageRows(), 6u);
    ASSERT_TRUE(db_->deletePatient(patientId));
    gate.allow(1 << 30);
    ASSERT_TRUE(
        studydbtest::pumpUntil([&] { return !told.of(studydb::NOTIFY_PATIENT_CHANGED).empty(); }));
    // What the worker had to hand back has been.
    queue(record("Last^Lou", "L1", "1.2.826.0.1.3680043.9.890.7", "1.2.826.0.1.3680043.9.890.7.1",
                 "1.2.826.0.1.3680043.9.890.7.1.1"));
    ASSERT_TRUE(studydbtest::pumpUntil([&] {
        const auto patients = told.of(studydb::NOTIFY_DB_PATIENTS_READY);
        return !patients.empty() && field(patients.back().text, "name") == "Last^Lou";
    }));

    bool deleted = false;
    for (const Announcements::Told& one : told.all()) {
        if (one.key == studydb::NOTIFY_PATIENT_CHANGED) {
            EXPECT_EQ(one.text, patientId);
            deleted = true;
        } else if (deleted) {
            EXPECT_NE(field(one.text, "patientID"), patientId) << one.text;
        }
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(rows("select ID from patient where ID=" + patientId).empty());
    EXPECT_TRUE(rows("select ID from study where patientID=" + patientId).empty());
    EXPECT_EQ(rows("select ID from image where imageUID like '" + kSeries + ".%'").size(), 0u);
}

}  // namespace
