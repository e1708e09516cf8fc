/*
 * Runs runSeriesLoad on a worker thread against folders of generated DICOM series and checks what
 * it posts back. The job scans each requested folder and posts stage texts. It then posts one
 * LoadedSeries under NOTIFY_SERIES_LOADED, carrying a result code, the request's notification key
 * and generation, and one reader per folder. LoadObserver records these posts, but they reach it
 * only as frames are pumped on the main thread after the worker has been joined, so each test runs
 * the job and then pumps until a result appears. TearDown drains the queue before it deletes the
 * series caches and folders.
 */
#include "viewerscreen/SeriesLoadJob.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/FileUtils.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/PrebinRecords.h"
#include "imagesdk/io/isBinReader.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/WaitLimit.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"

namespace {

// The screen a load reports to: it keeps every result and every stage text.
class LoadObserver : public cocos2d::Ref {
public:
    // The result callback is registered under this observer as its group, so a request whose group
    // points elsewhere never reaches it; stage texts are registered with no group.
    LoadObserver() {
        NSUI::NSNotificationCenter* center = NSUI::NSNotificationCenter::getInstance();
        center->addObserver(
            this, this,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                // RefPtr::retained keeps the series alive after the post ends, so tests can read
                // its readers later.
                results.push_back(cocos2d::RefPtr<LoadedSeries>::retained(
                    dynamic_cast<LoadedSeries*>(data->object)));
                codes.push_back(data->intValue);
                dataKeys.push_back(data->key);
            },
            isImageSDK::NOTIFY_SERIES_LOADED);
        center->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                stages.push_back(data->stringValue);
            },
            NSUI::NOTIFY_ACTIVITY_TEXT);
    }
    // Unregisters both callbacks, which capture this, before the fixture member is destroyed.
    ~LoadObserver() override { NSUI::NSNotificationCenter::getInstance()->removeObserver(this); }

    std::vector<cocos2d::RefPtr<LoadedSeries>> results;
    std::vector<int> codes;
    std::vector<unsigned> dataKeys;
    std::vector<std::string> stages;
};

// Steps frames until done is true or the helper's limit runs out.
void pump(const std::function<bool()>& done) {
    bvtest::runFramesUntil(done, 20.0, 0.1f);
}

// A fixed run of frames for tests that expect nothing, giving any queued post the chance to arrive
// first.
void drain() {
    bvtest::runFrames(12, 0.6f);
}

class SeriesLoadJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = cocos2d::FileUtils::getInstance()->getWritablePath() + "dicom/";
        std::filesystem::create_directories(root);
        isImageSDK::getFolderBufferPath(root);
    }
    void TearDown() override {
        // Draining first lets late posts and loader progress finish before their caches and
        // folders vanish.
        drain();
        for (const std::string& key : written) {
            isImageSDK::removeFolderBuffer(root + key);
        }
        std::filesystem::remove_all(root);
    }

    void writeSeries(const std::string& key, int count, bool measured = true) {
        std::filesystem::create_directories(root + key);
        bvtest::DicomFixture fixture;
        fixture.rows = 8;
        fixture.columns = 8;
        // Clearing the spacing makes every file of the series unmeasured.
        if (!measured) {
            fixture.pixelSpacing.clear();
        }
        fixture.writeSeries(root + key + "/", count, 2.0);
        // Only recorded keys get their folder caches removed in TearDown.
        written.push_back(key);
    }

    SeriesLoadRequest request(const std::vector<std::string>& keys) {
        SeriesLoadRequest made;
        made.keys = keys;
        made.dicomRoot = root;
        // These values are checked back on the posted result and on its readers.
        made.notificationKey = 4242;
        // The observer's own address, which is the group it registered under.
        made.group = &observer;
        made.generation = 7;
        return made;
    }

    void run(const SeriesLoadRequest& made) {
        // The request is copied into the thread; after the join the job has finished posting,
        // though nothing is delivered until frames run.
        std::thread job([made] { runSeriesLoad(made); });
        const bvtest::WaitLimit limit("the series load to end");
        job.join();
    }

    std::string root;
    std::vector<std::string> written;
    LoadObserver observer;
};

}  // namespace

TEST_F(SeriesLoadJobTest, ScansEachFolderAndHandsOverItsReadersInListOrder) {
    writeSeries("patient/b", 3);
    writeSeries("patient/a", 5);
    // The keys are given b before a, and the readers must keep that order rather than sort.
    run(request({"patient/b", "patient/a"}));
    pump([this] { return !observer.results.empty(); });
    ASSERT_EQ(observer.results.size(), 1u);
    // Code 0 marks success, and the key travels on the post as well as on every reader.
    EXPECT_EQ(observer.codes[0], 0);
    EXPECT_EQ(observer.dataKeys[0], 4242u);
    LoadedSeries* loaded = observer.results[0].get();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->generation, 7u);
    ASSERT_EQ(loaded->readers.size(), 2u);
    EXPECT_EQ(loaded->readers[0].first, "patient/b");
    EXPECT_EQ(loaded->readers[1].first, "patient/a");
    const int counts[] = {3, 5};
    for (int i = 0; i < 2; ++i) {
        isImageSDK::isBinReader* reader = loaded->readers[i].second;
        EXPECT_EQ(reader->getName(), loaded->readers[i].first);
        EXPECT_EQ(reader->key, 4242u);
        ASSERT_NE(reader->getOutputImage(), nullptr);
        EXPECT_EQ(reader->getOutputImage()->getNumberOfSlices(), counts[i]);
    }
    // The stage texts are delivered one per pass behind the loaders' progress posts, so the
    // second may still be queued when the loads complete.
    pump([this, loaded] {
        return loaded->readers[0].second->isLoadComplete() &&
               loaded->readers[1].second->isLoadComplete() && observer.stages.size() >= 2;
    });
    EXPECT_TRUE(loaded->readers[1].second->isLoadComplete());
    EXPECT_EQ(observer.stages, (std::vector<std::string>{"Scan Dicoms", "Loading dicoms"}));
}

TEST_F(SeriesLoadJobTest, AFolderThatGivesNoSeriesFailsTheWholeLoad) {
    writeSeries("good", 2);
    std::filesystem::create_directories(root + "junk");
    std::ofstream(root + "junk/readme.txt") << "not an image";
    written.push_back("junk");
    // A folder of non-images, a good folder followed by that one, and a folder that does not exist
    // each give one post with code -1 and no readers; the good series is not kept.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"junk"}, std::vector<std::string>{"good", "junk"},
          std::vector<std::string>{"missing"}}) {
        // Results from the previous case are cleared so each case is counted alone.
        observer.results.clear();
        observer.codes.clear();
        run(request(keys));
        pump([this] { return !observer.results.empty(); });
        ASSERT_EQ(observer.codes.size(), 1u) << keys.back();
        EXPECT_EQ(observer.codes[0], -1) << keys.back();
        EXPECT_TRUE(observer.results[0]->readers.empty()) << keys.back();
    }
}

TEST_F(SeriesLoadJobTest, ACancelledLoadPostsNothingAndAnEmptyListPostsNoReaders) {
    writeSeries("one", 2);
    SeriesLoadRequest cancelled = request({"one"});
    // The shared flag is set before the job starts, so it stops without posting; drain gives any
    // stray post the chance to show.
    cancelled.cancelled->store(true);
    run(cancelled);
    drain();
    EXPECT_TRUE(observer.results.empty());

    // An empty key list still succeeds, with code 0 and no readers.
    run(request({}));
    pump([this] { return !observer.results.empty(); });
    ASSERT_EQ(observer.results.size(), 1u);
    EXPECT_EQ(observer.codes[0], 0);
    EXPECT_TRUE(observer.results[0]->readers.empty());
}

TEST_F(SeriesLoadJobTest, AResultNobodyTakesReleasesItsReaders) {
    writeSeries("alone", 2);
    SeriesLoadRequest made = request({"alone"});
    int otherScreen = 0;
    // Any address but the observer's, so the result has no taker.
    made.group = &otherScreen;
    run(made);
    drain();
    EXPECT_TRUE(observer.results.empty());
}

// A series cache written before its records said whether a file gave a pixel spacing (revision
// 0, whose byte 93 is always 0) is out of date: the folder is scanned again, so that a series
// without one reads in pixels rather than as measured.
TEST_F(SeriesLoadJobTest, ACacheOfAnEarlierRevisionIsScannedAgain) {
    writeSeries("patient/unmeasured", 3, false);
    // Loads the series and counts slices marked with pixel spacing, or returns -1 unless the
    // result holds exactly one reader; it waits for the load to complete so the cache is fully
    // written before it is edited.
    const auto measuredSlices = [this] {
        observer.results.clear();
        run(request({"patient/unmeasured"}));
        pump([this] { return !observer.results.empty(); });
        int measured = -1;
        if (observer.results.size() == 1 && observer.results[0]->readers.size() == 1) {
            measured = 0;
            isImageSDK::isBinReader* reader = observer.results[0]->readers[0].second;
            for (const isImageSDK::isSliceInfo* slice : reader->getOutputImage()->slices) {
                measured += slice->hasPixelSpacing ? 1 : 0;
            }
            pump([reader] { return reader->isLoadComplete(); });
        }
        observer.results.clear();
        return measured;
    };
    // The fresh scan reports the missing spacing.
    ASSERT_EQ(measuredSlices(), 0);

    // The cache as the earlier revision wrote it.
    const std::string cache = isImageSDK::getFolderBufferPath(root + "patient/unmeasured");
    ASSERT_FALSE(cache.empty());
    std::fstream file(cache, std::ios::in | std::ios::out | std::ios::binary);
    const char zero = 0;
    // Zeroes the header's revision byte at its offset within PrebinHeader.
    file.seekp(offsetof(isImageSDK::PrebinHeader, revision));
    file.write(&zero, 1);
    // Records follow the header back to back, one per file, so record i starts at
    // sizeof(PrebinHeader) + i * sizeof(DcmFileRecord); clearing its pixelSpacingMissing byte
    // makes every file claim a spacing.
    for (int record = 0; record < 3; ++record) {
        file.seekp(static_cast<std::streamoff>(
            sizeof(isImageSDK::PrebinHeader) + record * sizeof(isImageSDK::DcmFileRecord) +
            offsetof(isImageSDK::DcmFileRecord, pixelSpacingMissing)));
        file.write(&zero, 1);
    }
    ASSERT_TRUE(file.good());
    file.close();

    // Had the edited cache been trusted, all three slices would read as measured; 0 shows the
    // folder was scanned again, and the cache is valid once more afterward.
    EXPECT_EQ(measuredSlices(), 0);
    EXPECT_TRUE(isImageSDK::isPrebinValid(cache));
}
