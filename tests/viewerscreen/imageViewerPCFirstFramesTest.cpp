#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/OwnedJobs.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/io/isDcmScan.h"
#include "imagesdk/viewers/appManager.h"
#include "tests/support/lib/Latch.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "viewerscreen/imageViewerPC.h"

using cocos2d::Node;
using viewerscreentest::ViewerScreenTest;

namespace {

cocos2d::Scene* runningScene() {
    return cocos2d::Director::getInstance()->getRunningScene();
}

// Presses and lets go of the screen's back arrow through the window, as a mouse click does.
class BackArrow {
public:
    explicit BackArrow(imageViewerPC* screen, float windowHeight) : height(windowHeight) {
        Node* back = screen->getChildByNameDeep("goBack");
        EXPECT_NE(back, nullptr);
        if (back) {
            centre = back->convertToWorldSpace(
                cocos2d::Vec2(back->getContentSize().width / 2, back->getContentSize().height / 2));
        }
    }
    void down() {
        router.mouseDown(centre.x, height - centre.y,
                         cocos2d::EventMouse::MouseButton::BUTTON_LEFT);
    }
    void up() {
        router.mouseUp(centre.x, height - centre.y, cocos2d::EventMouse::MouseButton::BUTTON_LEFT);
    }

private:
    cocos2d::InputRouter router;
    cocos2d::Vec2 centre;
    float height;
};

}  // namespace

// The back arrow takes the user back whenever it is pressed: in the frame after the screen was
// pushed, while its series is still being scanned under the busy overlay, the press is not
// swallowed by the overlay, and leaving does not wait for the scan.
TEST_F(ViewerScreenTest, TheBackArrowLeavesInTheFrameAfterThePush) {
    writeVolume("ct", 12);
    bvtest::Latch scanHeld;
    auto letGo = std::make_shared<bvtest::Latch>();
    isImageSDK::isDcmScan::setBeforeEachFile([&scanHeld, letGo](const std::string&) {
        scanHeld.open();
        letGo->wait();
    });
    cocos2d::Scene* before = runningScene();
    imageViewerPC* screen = pushScreen("ct");
    cocos2d::Scene* viewer = dynamic_cast<cocos2d::Scene*>(screen->getParent());
    pumpFrames(1);
    ASSERT_EQ(runningScene(), viewer);
    ASSERT_TRUE(scanHeld.waitFor(std::chrono::seconds(60))) << "the load never began its scan";

    BackArrow back(screen, kHeight);
    back.down();
    back.up();
    pumpFrames(1);
    EXPECT_EQ(runningScene(), before);
    letGo->open();
    isImageSDK::isDcmScan::setBeforeEachFile(nullptr);
    OwnedJobs::leftBehind().joinAll();
    pumpFrames(2);
    EXPECT_EQ(imageViewerPC::readerOf("ct"), nullptr);
}

// The frame in which a series shown before its slices were loaded is laid out again as three
// planes does not lose a press of the back arrow: neither one made in that frame, nor one held
// down across it.
TEST_F(ViewerScreenTest, TheBackArrowLeavesInTheFrameTheThreePlanesComeIn) {
    writeVolume("ct", 12);
    for (const bool heldAcross : {false, true}) {
        const char* const when = heldAcross ? "held across the frame" : "made in the frame";
        cocos2d::Scene* before = runningScene();
        imageViewerPC* screen = pushScreen("ct");
        screen->firstEntry = false;
        pumpFrames(2);
        auto gate = std::make_shared<bvtest::Latch>();
        deliverLoadHeldBy(screen, [gate] { gate->wait(); });
        pumpFrames(1);
        isImageSDK::appManager* region = screen->currentRegion();
        ASSERT_NE(region->getProtocolCode(), isImageSDK::PROTOCOL_MPR) << when;

        BackArrow back(screen, kHeight);
        bool relaidOut = false;
        int observer = 0;
        // Called in the delivery pass right after the screen has taken the news.
        NSUI::NSNotificationCenter::getInstance()->addObserver(
            &observer, nullptr,
            [&](cocos2d::Ref*, unsigned, NSUI::NSNotificationData*) {
                if (relaidOut || region->getProtocolCode() != isImageSDK::PROTOCOL_MPR) {
                    return;
                }
                relaidOut = true;
                if (!heldAcross) {
                    back.down();
                    back.up();
                }
            },
            isImageSDK::NOTIFY_SERIES_CACHED);
        if (heldAcross) {
            back.down();
        }
        gate->open();
        const bool laidOut = pumpUntil([&] { return relaidOut; });
        NSUI::NSNotificationCenter::getInstance()->removeObserver(&observer);
        ASSERT_TRUE(laidOut) << when << ": never laid out as three planes";
        if (heldAcross) {
            back.up();
        }
        pumpFrames(1);
        EXPECT_EQ(runningScene(), before) << when;
        pumpFrames(2);
    }
}
