// What the study database's worker hands back to the main thread while the main loop does not
// run (a minimized window): the file work of a filing is done on the worker, and the
// announcements that wait stay bounded.
#include "StudyDbFixture.h"
#include "dcmsdk/SeriesFolderNames.h"
#include "studydb/StoredFileRecord.h"
#include "studydb/StudyNotifications.h"
#include "studydb/dicomDBThread.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/core/UIJson.h"
#include "toolkit/core/UILocalConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using studydbtest::KeyRecorder;

namespace {

// A library whose test can wait until its worker has processed what was queued.
class ProbedDB : public dicomDB {
public:
    void waitForWorker() { worker->waitUntilIdle(); }
};

class HandBackTest : public studydbtest::StudyDbTest {
protected:
    void SetUp() override {
        NSUI::setEncodedUserDefault("app_dicom_path", storage_.str() + "dicom/");
        dicomDB::setNodePort(std::to_string(bvtest::freeLoopbackPort()));
        probed_ = new ProbedDB();
        db_ = probed_;
        ASSERT_TRUE(db_->init());
        ASSERT_TRUE(db_->ready());
    }

    // Queues the record as the node's intake does, with no frame run.
    void queueUnpumped(dcmSDK::DCM_MESSAGE* message) {
        auto* stored = new studydb::StoredFileRecord(std::unique_ptr<dcmSDK::DCM_MESSAGE>(message));
        auto* data = NSUI::NSNotificationData::create();
        data->setObject(stored);
        stored->release();
        db_->onNotification(nullptr, studydb::NOTIFY_DICOM_FILE_RECEIVED, data);
    }

    static long long filedPlace(const std::string& json) {
        return std::atoll(NSUI::UIJson::getString(json, "filed").c_str());
    }

    ProbedDB* probed_ = nullptr;
};

TEST_F(HandBackTest, SeriesCachesAreClearedOnTheWorkerRightAfterTheFiling) {
    dcmSDK::DCM_MESSAGE* first =
        record("Cache^Carl", "C1", "1.2.826.0.1.3680043.9.880.1", "1.2.826.0.1.3680043.9.880.1.1",
               "1.2.826.0.1.3680043.9.880.1.1.1");
    const std::string folder = first->SeriesFolder;
    file(first);
    // A thumbnail the study list drew of the series before its new image came.
    const std::string thumbnail = root() + folder + dcmSDK::SeriesFolderNames::thumbnailName(0);
    fs::create_directories(root() + folder);
    std::ofstream(thumbnail) << "png";
    ASSERT_TRUE(fs::exists(thumbnail));

    struct Seen {
        std::atomic<int> thumbnailThere{-1};
        std::thread::id thread;
    };
    auto seen = std::make_shared<Seen>();
    dicomDBThread::setAfterReceivedFile([seen, thumbnail] {
        seen->thread = std::this_thread::get_id();
        seen->thumbnailThere = fs::exists(thumbnail) ? 1 : 0;
    });
    queueUnpumped(record("Cache^Carl", "C1", "1.2.826.0.1.3680043.9.880.1",
                         "1.2.826.0.1.3680043.9.880.1.1", "1.2.826.0.1.3680043.9.880.1.1.2", "2"));
    // No frame runs: the main thread has no part in it.
    if (!bvtest::waitUntil([&] { return seen->thumbnailThere.load() != -1; })) {
        bvtest::giveUpWaiting("the worker's filing of the second image");
    }
    dicomDBThread::setAfterReceivedFile(nullptr);
    EXPECT_EQ(seen->thumbnailThere.load(), 0);
    EXPECT_NE(seen->thread, std::this_thread::get_id());
    EXPECT_EQ(rows("select ID from image").size(), 2u);
}

// Past the bound, the announcements of filings made while no frame ran are let go for one with no
// text, in the place of the first one let go, for each list; once it is handed back, filings are
// announced again.
TEST_F(HandBackTest, AnnouncementsPastTheBoundCollapseIntoOneReadAnew) {
    KeyRecorder patients(studydb::NOTIFY_DB_PATIENTS_READY);
    KeyRecorder studies(studydb::NOTIFY_DB_STUDIES_READY);
    db_->studyListLoaded = true;
    const std::size_t bound = dicomDBThread::kMaxWaitingAnnouncements;
    const std::size_t total = bound + 40;
    const auto image = [](std::size_t n) {
        // Two patients, a series of each, taking turns.
        const std::string patient = std::to_string(n % 2);
        const std::string study = "1.2.826.0.1.3680043.9.881." + patient;
        return record("Many^" + patient, "M" + patient, study, study + ".1",
                      study + ".1." + std::to_string(n), std::to_string(n));
    };
    for (std::size_t n = 1; n <= total; ++n) {
        queueUnpumped(image(n));
    }
    probed_->waitForWorker();
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return patients.texts.size() > bound; }));
    studydbtest::pumpFrames();
    ASSERT_EQ(rows("select ID from image").size(), total);

    for (const KeyRecorder* recorder : {&patients, &studies}) {
        ASSERT_EQ(recorder->texts.size(), bound + 1);
        for (std::size_t i = 0; i < bound; ++i) {
            ASSERT_EQ(filedPlace(recorder->texts[i]), static_cast<long long>(i + 1));
        }
        EXPECT_EQ(recorder->texts.back(), "");
    }

    queueUnpumped(image(total + 1));
    ASSERT_TRUE(studydbtest::pumpUntil([&] { return patients.texts.size() == bound + 2; }));
    EXPECT_EQ(filedPlace(patients.texts.back()), static_cast<long long>(total + 1));
}

}  // namespace
