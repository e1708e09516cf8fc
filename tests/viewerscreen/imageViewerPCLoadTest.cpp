#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Director.h"
#include "imagesdk/io/FolderBuffer.h"
#include "imagesdk/io/isDcmScan.h"
#include "studydb/StudyNotifications.h"
#include "tests/support/lib/WaitLimit.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "viewerscreen/imageViewerPC.h"

using viewerscreentest::ViewerScreenTest;

namespace {

// The scan's progress values, as delivered.
class ProgressRecorder {
public:
    ProgressRecorder() {
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, nullptr,
            [this](cocos2d::Ref*, unsigned, NSUI::NSNotificationData* data) {
                values.push_back(data->intValue);
            },
            NSUI::NOTIFY_ACTIVITY_PROGRESS);
    }
    ~ProgressRecorder() { NSUI::NSNotificationCenter::getInstance()->removeObserver(this); }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    bool has(int value) const {
        return std::find(values.begin(), values.end(), value) != values.end();
    }
    // Reading values run from 12 to below 94; with fewer than 80 files each file posts its own.
    int filesStarted() const {
        return static_cast<int>(
            std::count_if(values.begin(), values.end(), [](int v) { return v >= 12 && v < 94; }));
    }

    std::vector<int> values;
};

// Reading stage progress of the n-th file started (from 0) in a folder of `files` files.
int readingValue(int n, int files) {
    return static_cast<int>(12.0 + 80.0 * n / files);
}

// Holds the scan at one file, as a slow disk would, until let go (at the latest when it goes).
class FileHold {
public:
    explicit FileHold(std::string path) : path_(std::move(path)) {
        isImageSDK::isDcmScan::setBeforeEachFile([this](const std::string& file) {
            if (file != path_) {
                return;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            bvtest::waitOn(
                changed_, lock, [this] { return released_; }, "the held file to be released");
        });
    }
    ~FileHold() {
        release();
        isImageSDK::isDcmScan::setBeforeEachFile(nullptr);
    }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool reached() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reached_;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

}  // namespace

// A slow disk, made exact: the scan of a 41-file series is held at its sixth file until it is let
// go. Choosing another series while the scan waits there ends that scan after
// the file in hand, and going back then returns without reading the other 35 files.
TEST_F(ViewerScreenTest, ASeriesLeftMidScanIsReadNoFurtherAndGetsNoCache) {
    constexpr int kFiles = 41;
    constexpr int kHeldIndex = 5;
    writeVolume("slow", kFiles - 1);
    const std::string slow = root() + "slow/";
    const std::string held = slow + "IM0005a.dcm";
    ASSERT_TRUE(std::ofstream(held).good());
    FileHold hold(held);
    writeVolume("other", 3);
    // Scanned beforehand (into the cache folder, made on first use), so that its load posts no
    // progress of its own.
    isImageSDK::getFolderBufferPath(root() + "other");
    isImageSDK::isDcmScan().createBuffer(root() + "other");
    pumpFrames(2);
    ProgressRecorder progress;

    imageViewerPC* screen = pushScreen("slow");
    screen->firstEntry = false;
    screen->startLoad();
    ASSERT_TRUE(pumpUntil(
        [&] { return hold.reached() && progress.has(readingValue(kHeldIndex, kFiles)); }));
    auto* chosen = NSUI::NSNotificationData::create();
    chosen->setNotificationKey(screen->key, nullptr);
    chosen->stringValue = "other";
    screen->onNotification(nullptr, studydb::NOTIFY_SERIES_CHOSEN, chosen);
    hold.release();
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    EXPECT_EQ(screen->seriesList, std::vector<std::string>{"other"});

    cocos2d::Director::getInstance()->popScene();
    pumpFrames(4);
    EXPECT_EQ(progress.filesStarted(), kHeldIndex + 1) << ::testing::PrintToString(progress.values);
    EXPECT_FALSE(progress.has(94));
    EXPECT_FALSE(std::filesystem::exists(isImageSDK::getFolderPrebinPath(slow)));
    EXPECT_EQ(imageViewerPC::readerOf("slow"), nullptr);
}
