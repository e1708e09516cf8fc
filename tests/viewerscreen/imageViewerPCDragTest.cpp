// Drags over the viewer screen's cell, through the engine's input router as the window hands
// them on: however many drag steps come in one frame, the view ends where it ends when each
// step has a frame of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "viewerscreen/imageViewerPC.h"

using viewerscreentest::ViewerScreenTest;

namespace {

constexpr int kSlices = 24;
constexpr int kSteps = 12;
using Button = cocos2d::EventMouse::MouseButton;

isImageSDK::isViewerImage* activeTile(imageViewerPC* screen) {
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    if (multi == nullptr || multi->getActiveProperty() == nullptr) {
        return nullptr;
    }
    isImageSDK::isViewerBrowser* browser =
        isImageSDK::isViewerMulti::browserOf(multi->getActiveProperty());
    return browser != nullptr ? browser->getCurrentTile() : nullptr;
}

struct DragCase {
    const char* what;
    Button button;
    int toolKey;  // the tool the left button drags with; 0 for the other buttons
    // What the drag changes, read from the screen.
    std::vector<float> (*state)(imageViewerPC* screen);
};

std::vector<float> windowLevel(imageViewerPC* screen) {
    float width = 0.0f;
    float level = 0.0f;
    screen->currentMultiViewer()->getWindowLevel(width, level);
    return {width, level};
}

std::vector<float> pixelScale(imageViewerPC* screen) {
    return {activeTile(screen)->getPixelScale()};
}

std::vector<float> viewCentre(imageViewerPC* screen) {
    const cocos2d::Vec3 centre = activeTile(screen)->getCameraCenter();
    return {centre.x, centre.y, centre.z};
}

bool same(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-4f * std::max(1.0f, std::fabs(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string text(const std::vector<float>& values) {
    std::string out;
    for (const float value : values) {
        out += (out.empty() ? "" : " ") + std::to_string(value);
    }
    return out;
}

}  // namespace

// A fast drag, or a slow frame, hands the screen several drag steps at once. Window/level, zoom
// and pan by the left button's tools, zoom by the right button and pan by the middle one each
// end where the same drag ends when it comes one step a frame, on a volume shown in three linked
// planes whose cells apply a step only when their light-box hands it back.
TEST_F(ViewerScreenTest, EveryDragStepCountsHoweverManyComeInOneFrame) {
    const DragCase cases[] = {
        {"window/level tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_WW_BY_MOUSE, windowLevel},
        {"zoom tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_TOOL_ZOOM, pixelScale},
        {"pan tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_TOOL_MOVE, viewCentre},
        {"right button zoom", Button::BUTTON_RIGHT, 0, pixelScale},
        {"middle button pan", Button::BUTTON_MIDDLE, 0, viewCentre},
    };
    writeVolume("ct", kSlices);
    for (const DragCase& drag : cases) {
        std::vector<float> oneAFrame;
        for (const int perFrame : {1, 4}) {
            const std::string what =
                std::string(drag.what) + ", " + std::to_string(perFrame) + " steps a frame";
            imageViewerPC* screen = pushScreen("ct");
            ASSERT_TRUE(pumpUntil([&] { return settled(screen); })) << what;
            pumpFrames(2);
            isImageSDK::isViewerImage* tile = activeTile(screen);
            ASSERT_NE(tile, nullptr) << what;
            ASSERT_NE(tile->getController(), nullptr) << what;
            if (drag.toolKey != 0) {
                tile->onNotification(drag.toolKey, nullptr, tile->getController());
            }
            cocos2d::Rect cell;
            ASSERT_TRUE(screen->currentMultiViewer()->getCurrentViewerRect(cell)) << what;
            const std::vector<float> before = drag.state(screen);
            // The router counts from the top of the window: the drag goes right and up.
            float x = cell.getMidX() - 20.0f;
            float y = kHeight - cell.getMidY() + 30.0f;
            cocos2d::InputRouter router;
            router.mouseMove(x, y);
            router.mouseDown(x, y, drag.button);
            pumpFrames(1);
            for (int step = 0; step < kSteps; ++step) {
                x += 2.0f;
                y -= 5.0f;
                router.mouseMove(x, y);
                if ((step + 1) % perFrame == 0) {
                    pumpFrames(1);
                }
            }
            router.mouseUp(x, y, drag.button);
            if (oneAFrame.empty()) {
                ASSERT_TRUE(pumpUntil([&] { return !same(drag.state(screen), before); }))
                    << what << ": the drag changed nothing";
                pumpFrames(3);
                oneAFrame = drag.state(screen);
            } else {
                const bool ended = pumpUntil([&] { return same(drag.state(screen), oneAFrame); });
                EXPECT_TRUE(ended) << what << ": from " << text(before) << " to "
                                   << text(drag.state(screen)) << ", not " << text(oneAFrame);
                if (ended) {
                    pumpFrames(3);
                    EXPECT_TRUE(same(drag.state(screen), oneAFrame))
                        << what << ": a step taken twice, " << text(drag.state(screen));
                }
            }
            cocos2d::Director::getInstance()->popScene();
            pumpFrames(3);
        }
    }
}
