// Drags over the viewer screen's cell, through the engine's input router as the window hands
// them on: however many drag steps come in one frame, the view ends where it ends when each
// step has a frame of its own. The interactors' clock is the test's own and moves one second a
// reading, so a drag's speed (which paces the paging) is the same however fast the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isInteractorBase.h"
#include "imagesdk/viewers/isViewerBrowser.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/isViewerMulti.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "viewerscreen/imageViewerPC.h"

using viewerscreentest::ViewerScreenTest;

namespace {

constexpr int kSlices = 24;
using Button = cocos2d::EventMouse::MouseButton;

isImageSDK::isViewerBrowser* activeBrowser(imageViewerPC* screen) {
    isImageSDK::isViewerMulti* multi = screen->currentMultiViewer();
    if (multi == nullptr || multi->getActiveProperty() == nullptr) {
        return nullptr;
    }
    return isImageSDK::isViewerMulti::browserOf(multi->getActiveProperty());
}

isImageSDK::isViewerImage* activeTile(imageViewerPC* screen) {
    isImageSDK::isViewerBrowser* browser = activeBrowser(screen);
    return browser != nullptr ? browser->getCurrentTile() : nullptr;
}

// A clock for the interactors that moves one second each time it is read.
class SteppingClock {
public:
    SteppingClock() {
        isImageSDK::isInteractorBase::setClock([this] {
            ++seconds;
            return isImageSDK::isInteractorBase::TimeStamp{seconds, 0};
        });
    }
    ~SteppingClock() { isImageSDK::isInteractorBase::setClock(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

private:
    int32_t seconds = 1000000;
};

struct DragCase {
    const char* what;
    Button button;
    int toolKey;  // the tool the left button drags with; 0 for the other buttons
    // What the drag changes, read from the screen.
    std::vector<float> (*state)(imageViewerPC* screen);
    // One step of the drag in the router's pixels (y down), and how many steps it takes.
    float stepX = 2.0f;
    float stepY = -5.0f;
    int steps = 12;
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

std::vector<float> firstSlice(imageViewerPC* screen) {
    return {static_cast<float>(activeBrowser(screen)->getFirstSlice())};
}

std::vector<float> cineInterval(imageViewerPC* screen) {
    return {static_cast<float>(activeBrowser(screen)->getCineInterval())};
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
// and pan by the left button's tools, zoom by the right button and pan by the middle one, paging
// through the slices (a slice each time the drag passes some 50 pixels upwards) and stepping the
// cine speed (a step each 80 pixels downwards) each end where the same drag ends when it comes
// one step a frame, on a volume shown in three linked planes whose cells apply a step only when
// their light-box hands it back. The paging and stepping drags take two steps a frame when four
// moves come in it.
TEST_F(ViewerScreenTest, EveryDragStepCountsHoweverManyComeInOneFrame) {
    const DragCase cases[] = {
        {"window/level tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_WW_BY_MOUSE, windowLevel},
        {"zoom tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_TOOL_ZOOM, pixelScale},
        {"pan tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_TOOL_MOVE, viewCentre},
        {"right button zoom", Button::BUTTON_RIGHT, 0, pixelScale},
        {"middle button pan", Button::BUTTON_MIDDLE, 0, viewCentre},
        {"paging tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_DOCUMENT_BUTTON, firstSlice, 1.0f,
         -26.0f, 12},
        {"stepping tool", Button::BUTTON_LEFT, isImageSDK::NOTIFY_TILE_CMD_9045, cineInterval, 1.0f,
         41.0f, 8},
    };
    const SteppingClock clock;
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
            // The router counts from the top of the window; the drag is centred on the cell.
            float x = cell.getMidX() - drag.stepX * drag.steps / 2.0f;
            float y = kHeight - cell.getMidY() - drag.stepY * drag.steps / 2.0f;
            cocos2d::InputRouter router;
            router.mouseMove(x, y);
            router.mouseDown(x, y, drag.button);
            pumpFrames(1);
            for (int step = 0; step < drag.steps; ++step) {
                x += drag.stepX;
                y += drag.stepY;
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
