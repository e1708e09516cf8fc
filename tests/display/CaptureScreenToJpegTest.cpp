/*
 * Drives NSUI::captureScreenToJpeg against a real 1000 by 600 window showing one flat colour, and
 * checks the JPEG it announces through NOTIFY_CAPTURE_SAVED. Each test fixes the language, then
 * either calls captureAndDeliver or makes the capture itself. loadAnnounced then confirms exactly
 * one announced path under the writable capture folder and decodes it. Pixels read with pixel are
 * compared to the background, to a marker layer, or to a stamp loaded by stampPicture, with
 * tolerances that allow for JPEG loss. announced_ is the only channel from the capture back to the
 * tests.
 */
#include "toolkit/core/CaptureRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/backend/GLViewImpl.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "tests/toolkit/FixedLanguageApplication.h"
#include "toolkit/core/NSNotificationCenter.h"

using namespace cocos2d;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 600;
// Flat colour behind every capture. Tests compare only its RGB, since the decoded picture is read
// with three channels per pixel.
const Color4B kBackground(200, 100, 50, 255);

// A window large enough for both stamps, filled with one colour, and an observer of
// NOTIFY_CAPTURE_SAVED.
class CaptureScreenToJpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = GLViewImpl::createWithRect("capture", Rect(0, 0, kWidth, kHeight));
        ASSERT_NE(view_, nullptr) << "no window: run under a display (xvfb-run)";
        // Kept alive by this retain until the matching release in TearDown.
        view_->retain();
        Director::getInstance()->setOpenGLView(view_);
        scene_ = Scene::create();
        scene_->addChild(LayerColor::create(kBackground, kWidth, kHeight));
        Director::getInstance()->runWithScene(scene_);
        // Each announced save appends its path to announced_, and loadAnnounced later requires
        // exactly one.
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            this, nullptr,
            [this](Ref*, unsigned, NSUI::NSNotificationData* data) {
                announced_.push_back(data->stringValue);
            },
            NSUI::NOTIFY_CAPTURE_SAVED);
    }

    void TearDown() override {
        // Runs ahead of the view and director teardown. The observer added in SetUp holds a lambda
        // capturing this fixture, so the center is torn down with the test.
        NSUI::NSNotificationCenter::destroyInstance();
        // view_ is still null when the window assert in SetUp failed, and then there is nothing to
        // end or release.
        if (view_ != nullptr) {
            view_->end();
            Director::getInstance()->setOpenGLView(nullptr);
            view_->release();
        }
        Director::getInstance()->purgeDirector();
    }

    // Draws the frames that take the capture and deliver its announcement.
    void captureAndDeliver(int x, int y, int width, int height) {
        // One frame is drawn before the capture, so the scene is on screen when it is taken.
        Director::getInstance()->mainLoop(1.0f / 60.0f);
        NSUI::captureScreenToJpeg(x, y, width, height);
        // Four more frames of 0.6 s each advance 2.4 s, giving the capture and its announcement
        // room to finish before announced_ is inspected.
        for (int i = 0; i < 4; ++i) {
            Director::getInstance()->mainLoop(0.6f);
        }
    }

    // The one announced capture, loaded; checks its name and folder.
    bool loadAnnounced(Image* picture) {
        // Zero or duplicate announcements fail here, before any path is decoded.
        if (announced_.size() != 1) {
            ADD_FAILURE() << announced_.size() << " captures announced";
            return false;
        }
        const std::filesystem::path path(announced_[0]);
        // The file must sit directly in qn/tmp/capture/ under the writable path, with a .jpg
        // extension and a stem made only of digits, for example 123456.jpg.
        EXPECT_EQ(path.parent_path().string() + "/",
                  FileUtils::getInstance()->getWritablePath() + "qn/tmp/capture/");
        EXPECT_EQ(path.extension(), ".jpg");
        const std::string stem = path.stem().string();
        EXPECT_FALSE(stem.empty());
        EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos) << stem;
        return picture->initWithImageFile(announced_[0]);
    }

    // Returns one pixel's address in row-major data with the given bytes per pixel: 4 for the RGBA
    // stamps, 3 for the decoded JPEG. For example, row 2, column 5 of a 1000-wide RGB picture is
    // at offset (2 * 1000 + 5) * 3 = 6015.
    static const unsigned char* pixel(Image& picture, int row, int column, int channels) {
        return picture.getData() +
               (static_cast<size_t>(row) * picture.getWidth() + column) * channels;
    }

    // A failed load is only reported, not fatal. The caller owns the returned image and must
    // release it.
    static Image* stampPicture(const char* name) {
        auto* stamp = new Image();
        EXPECT_TRUE(stamp->initWithImageFile(FileUtils::getInstance()->fullPathForFilename(name)));
        return stamp;
    }

    GLViewImpl* view_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::string> announced_;
};

TEST_F(CaptureScreenToJpegTest, ChineseWholeWindowGetsTheSampledSquareStamp) {
    bvtest::FixedLanguageApplication application(LanguageType::CHINESE);
    // A zero rectangle captures the whole window, as the size asserts below confirm.
    captureAndDeliver(0, 0, 0, 0);
    Image picture;
    ASSERT_TRUE(loadAnnounced(&picture));
    ASSERT_EQ(picture.getWidth(), kWidth);
    ASSERT_EQ(picture.getHeight(), kHeight);
    Image* stamp = stampPicture("UIRes/qrcode.png");
    // s = 120: the last 100 rows and columns hold every third stamp pixel.
    double stampError = 0;
    double outsideError = 0;
    // The bottom-right 100 by 100 square is checked against the stamp, and the top-left square
    // against the background.
    for (int r = 0; r < 100; ++r) {
        for (int c = 0; c < 100; ++c) {
            const unsigned char* expected = pixel(*stamp, r * 3, c * 3, 4);
            const unsigned char* actual = pixel(picture, kHeight - 100 + r, kWidth - 100 + c, 3);
            const unsigned char* outside = pixel(picture, r, c, 3);
            const unsigned char background[3] = {kBackground.r, kBackground.g, kBackground.b};
            for (int k = 0; k < 3; ++k) {
                stampError += std::abs(actual[k] - expected[k]);
                outsideError += std::abs(outside[k] - background[k]);
            }
        }
    }
    stamp->release();
    // Each sum covers 100 * 100 * 3 = 30000 channel samples, so the quotient is the mean
    // per-channel difference. The stamp may average 12 levels off, the untouched corner only 3.
    EXPECT_LT(stampError / 30000, 12.0);
    EXPECT_LT(outsideError / 30000, 3.0);
}

TEST_F(CaptureScreenToJpegTest, RectangleInEnglishGetsTheBanner) {
    bvtest::FixedLanguageApplication application(LanguageType::ENGLISH);
    captureAndDeliver(100, 50, 400, 120);
    Image picture;
    ASSERT_TRUE(loadAnnounced(&picture));
    ASSERT_EQ(picture.getWidth(), 400);
    ASSERT_EQ(picture.getHeight(), 120);
    Image* banner = stampPicture("UIRes/qrcode2.png");
    const unsigned char* source = pixel(*banner, 50, 300, 4);
    // The banner sits unscaled against the bottom-right corner, spanning 350 columns and 100 rows.
    // Banner pixel (50, 300) therefore lands at row 120 - 100 + 50 = 70 and column 400 - 350 + 300
    // = 350.
    const unsigned char* actual = pixel(picture, 120 - 100 + 50, 400 - 350 + 300, 3);
    const unsigned char background[3] = {kBackground.r, kBackground.g, kBackground.b};
    const float a = source[3] / 255.0f;
    // Alpha above 100 means the sampled pixel is mostly banner, so the blend check cannot pass on
    // background alone.
    ASSERT_GT(source[3], 100);
    for (int k = 0; k < 3; ++k) {
        // The expected colour is the banner pixel blended over the background by its alpha. Pixel
        // (5, 5), top left, must stay plain background.
        EXPECT_NEAR(actual[k], source[k] * a + background[k] * (1 - a), 8);
        EXPECT_NEAR(pixel(picture, 5, 5, 3)[k], background[k], 8);
    }
    banner->release();
}

TEST_F(CaptureScreenToJpegTest, SmallRectangleIsAnnouncedWithoutStamp) {
    bvtest::FixedLanguageApplication application(LanguageType::ENGLISH);
    // A width of 349 is one column short of the 350 the banner spans, and this capture must carry
    // no banner.
    captureAndDeliver(0, 0, 349, 200);
    Image picture;
    ASSERT_TRUE(loadAnnounced(&picture));
    ASSERT_EQ(picture.getWidth(), 349);
    // Row 150, column 300 lies where a bottom-right banner would be drawn, so finding background
    // there shows none was added.
    const unsigned char* corner = pixel(picture, 150, 300, 3);
    EXPECT_NEAR(corner[0], kBackground.r, 8);
    EXPECT_NEAR(corner[1], kBackground.g, 8);
    EXPECT_NEAR(corner[2], kBackground.b, 8);
}

TEST_F(CaptureScreenToJpegTest, ChineseRectangleHoldsItsOwnPixelsAndTheStampItsSizeEarns) {
    bvtest::FixedLanguageApplication application(LanguageType::CHINESE);
    // A marker in frame-buffer pixels 100..150 x 50..90, to see which part of the screen the
    // capture holds.
    const Color4B marker(20, 200, 60, 255);
    auto* markerLayer = LayerColor::create(marker, 50, 40);
    markerLayer->setPosition(Vec2(100, 50));
    scene_->addChild(markerLayer);
    const struct {
        int x, y, width, height;
        int stampSize;  // 0: no stamp
    } cases[] = {
        {100, 50, 600, 500, 100},  // s = 100: the smallest stamp, every third pixel
        {0, 0, 1000, 499, 0},      // s = 99
    };
    Image* stamp = stampPicture("UIRes/qrcode.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        announced_.clear();
        captureAndDeliver(c.x, c.y, c.width, c.height);
        Image picture;
        ASSERT_TRUE(loadAnnounced(&picture));
        ASSERT_EQ(picture.getWidth(), c.width);
        ASSERT_EQ(picture.getHeight(), c.height);

        // Image rows run from the top; frame-buffer rows from the bottom.
        const int markerRow = c.y + c.height - 1 - 70;
        // Column 125 and frame-buffer row 70 are the marker's middle. In the first case that is
        // image row 50 + 500 - 1 - 70 = 479 and column 25, proving the capture starts at its own x
        // and y.
        const unsigned char* inMarker = pixel(picture, markerRow, 125 - c.x, 3);
        // Thirty image rows up is frame-buffer row 100, above the marker's top at 90, so it must
        // be background.
        const unsigned char* aboveMarker = pixel(picture, markerRow - 30, 125 - c.x, 3);
        const unsigned char markerRgb[3] = {marker.r, marker.g, marker.b};
        const unsigned char background[3] = {kBackground.r, kBackground.g, kBackground.b};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(inMarker[k], markerRgb[k], 8);
            EXPECT_NEAR(aboveMarker[k], background[k], 8);
        }

        // Without a stamp the same 100 by 100 corner is still checked, against the background.
        // With stampSize 100 the step is 300 / 100 = 3.
        const int size = c.stampSize == 0 ? 100 : c.stampSize;
        const int step = c.stampSize == 0 ? 0 : 300 / c.stampSize;
        double error = 0;
        for (int r = 0; r < size; ++r) {
            for (int col = 0; col < size; ++col) {
                const unsigned char* actual =
                    pixel(picture, c.height - size + r, c.width - size + col, 3);
                const unsigned char* expected =
                    step == 0 ? background : pixel(*stamp, r * step, col * step, 4);
                for (int k = 0; k < 3; ++k) {
                    error += std::abs(actual[k] - expected[k]);
                }
            }
        }
        // Mean per-channel error over size * size * 3 samples, allowed 3 levels for a plain corner
        // and 12 for a stamped one.
        EXPECT_LT(error / (size * size * 3), step == 0 ? 3.0 : 12.0);
    }
    stamp->release();
}

}  // namespace

TEST_F(CaptureScreenToJpegTest, WhatIsHiddenUntilTheFrameIsTakenIsLeftOutAndComesBack) {
    bvtest::FixedLanguageApplication application(LanguageType::ENGLISH);
    // A marker in frame-buffer pixels 100..150 x 50..90, hidden for the capture only.
    const Color4B marker(20, 200, 60, 255);
    auto* markerLayer = LayerColor::create(marker, 50, 40);
    markerLayer->setPosition(Vec2(100, 50));
    scene_->addChild(markerLayer);
    // The marker is drawn once while visible, then hidden just before the capture is requested.
    Director::getInstance()->mainLoop(1.0f / 60.0f);
    markerLayer->setVisible(false);
    // Starts true, so the check below fails if the callback never runs.
    bool announcedWhenTaken = true;
    // The callback notes whether an announcement had already arrived, then shows the marker again.
    NSUI::captureScreenToJpeg(0, 0, 300, 200, [&] {
        announcedWhenTaken = !announced_.empty();
        markerLayer->setVisible(true);
    });
    for (int i = 0; i < 4; ++i) {
        Director::getInstance()->mainLoop(0.6f);
    }
    // The callback must have run before the save was announced, and the marker must be visible
    // again afterwards.
    EXPECT_FALSE(announcedWhenTaken);
    EXPECT_TRUE(markerLayer->isVisible());
    Image picture;
    ASSERT_TRUE(loadAnnounced(&picture));
    // Image rows run from the top; frame-buffer rows from the bottom.
    const unsigned char* atMarker = pixel(picture, 200 - 1 - 70, 125, 3);
    const unsigned char background[3] = {kBackground.r, kBackground.g, kBackground.b};
    // Background at the marker's middle shows the hidden marker was left out of the captured
    // frame.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(atMarker[k], background[k], 8);
    }
}
