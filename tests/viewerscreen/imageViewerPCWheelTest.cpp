// The mouse wheel over the viewer screen's cell, through the engine's input router as the
// window hands it on: every notch is one slice, however many come in one frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "tests/support/lib/Latch.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "viewerscreen/imageViewerPC.h"

using viewerscreentest::ViewerScreenTest;

namespace {

constexpr int kSlices = 40;

// The slice the active cell shows, -1 without one.
int shownSlice(imageViewerPC* screen) {
    int position[2] = {-1, 0};
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    return multi && multi->getSliceIndex(position) ? position[0] : -1;
}

}  // namespace

// A quick turn of the wheel, or a slow frame, hands the screen several notches at once: each
// moves the slice by one, in a single cell, in three linked planes, and while the series is
// shown before its slices are loaded.
TEST_F(ViewerScreenTest, EveryWheelNotchStepsTheSliceHoweverManyComeInOneFrame) {
    enum class Shown { SingleCell, ThreePlanes, StillLoading };
    writeFlat("flat", kSlices);
    writeVolume("ct", kSlices);
    for (const Shown shown : {Shown::SingleCell, Shown::ThreePlanes, Shown::StillLoading}) {
        const std::string what = shown == Shown::SingleCell    ? "one cell"
                                 : shown == Shown::ThreePlanes ? "three planes"
                                                               : "still loading";
        imageViewerPC* screen = pushScreen(shown == Shown::SingleCell ? "flat" : "ct");
        auto gate = std::make_shared<bvtest::Latch>();
        // The held loaders go on however the case ends.
        const std::unique_ptr<bvtest::Latch, void (*)(bvtest::Latch*)> letGo(
            gate.get(), [](bvtest::Latch* latch) { latch->open(); });
        if (shown == Shown::StillLoading) {
            screen->firstEntry = false;
            pumpFrames(2);
            deliverLoadHeldBy(screen, [gate] { gate->wait(); });
            pumpFrames(2);
            ASSERT_FALSE(settled(screen)) << what;
        } else {
            ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << what;
            pumpFrames(2);
            EXPECT_EQ(screen->currentRegion()->getProtocolCode() == isImageSDK::PROTOCOL_MPR,
                      shown == Shown::ThreePlanes)
                << what;
        }
        cocos2d::Rect cell;
        ASSERT_TRUE(screen->currentMultiViewer()->getCurrentViewerRect(cell)) << what;
        cocos2d::InputRouter router;
        for (const int perFrame : {1, 4}) {
            for (const int direction : {1, -1}) {
                const int start = shownSlice(screen);
                const int notches = 3 * perFrame;
                const int expected = start + direction * notches;
                ASSERT_TRUE(start >= 0 && expected >= 0 && expected < kSlices)
                    << what << ": " << start;
                for (int frame = 0; frame < 3; ++frame) {
                    for (int notch = 0; notch < perFrame; ++notch) {
                        // The router counts from the top of the window.
                        router.mouseScroll(cell.getMidX(), kHeight - cell.getMidY(), 0.0f,
                                           static_cast<float>(direction));
                    }
                    pumpFrames(1);
                }
                const bool stepped = pumpUntil([&] { return shownSlice(screen) == expected; });
                EXPECT_TRUE(stepped)
                    << what << ": " << perFrame << " notches a frame, direction " << direction
                    << ": from " << start << " to " << shownSlice(screen) << ", not " << expected;
                if (stepped) {
                    pumpFrames(2);
                    EXPECT_EQ(shownSlice(screen), expected) << what << ": a notch taken twice";
                }
            }
        }
        gate->open();
        ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << what;
        cocos2d::Director::getInstance()->popScene();
        pumpFrames(3);
    }
}
