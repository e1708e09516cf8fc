#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/OwnedJobs.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/data/ProtocolList.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/data/isSliceInfo.h"
#include "imagesdk/io/isBinReader.h"
#include "imagesdk/io/isDcmScan.h"
#include "imagesdk/render/isNodeOverlayText.h"
#include "imagesdk/viewers/appManager.h"
#include "imagesdk/viewers/isViewer.h"
#include "imagesdk/viewers/isViewerImage.h"
#include "imagesdk/viewers/viewTypeOfSlice.h"
#include "tests/support/lib/Latch.h"
#include "tests/viewerscreen/ViewerScreenFixture.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/NSNotificationData.h"
#include "viewerscreen/imageViewerPC.h"

using cocos2d::Node;
using viewerscreentest::ViewerScreenTest;

namespace {

// Below this width or height a cell shows no view label.
constexpr float kLabelledCell = 250.0f;

cocos2d::Scene* runningScene() {
    return cocos2d::Director::getInstance()->getRunningScene();
}

bool drawn(const Node* node) {
    for (; node != nullptr; node = node->getParent()) {
        if (!node->isVisible()) {
            return false;
        }
    }
    return true;
}

void collectCells(Node* node, std::vector<isImageSDK::isViewerImage*>& cells) {
    if (auto* cell = dynamic_cast<isImageSDK::isViewerImage*>(node)) {
        cells.push_back(cell);
    }
    for (Node* child : node->getChildren()) {
        collectCells(child, cells);
    }
}

isImageSDK::isNodeOverlayText* viewLabelOf(Node* node) {
    if (auto* text = dynamic_cast<isImageSDK::isNodeOverlayText*>(node)) {
        if (text->getOverlayId() == isImageSDK::NOTIFY_ORIENT_LABEL) {
            return text;
        }
    }
    for (Node* child : node->getChildren()) {
        if (isImageSDK::isNodeOverlayText* found = viewLabelOf(child)) {
            return found;
        }
    }
    return nullptr;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// What is wrong with the view labels of the cells the frame drew: each must name the plane its
// cell shows ("Slice" for an image that is no volume), and an empty cell must name none.
std::vector<std::string> wrongLabels() {
    std::vector<isImageSDK::isViewerImage*> cells;
    collectCells(runningScene(), cells);
    std::vector<std::string> wrong;
    for (isImageSDK::isViewerImage* cell : cells) {
        if (!drawn(cell)) {
            continue;
        }
        isImageSDK::isNodeOverlayText* label = viewLabelOf(cell);
        const std::string reads = label && drawn(label) ? trimmed(label->getString()) : "";
        isImageSDK::isImageData* data = cell->getImageData();
        const isImageSDK::isSliceInfo* shown = data ? cell->getShownSlice() : nullptr;
        const cocos2d::Size size = cell->getContentSize();
        if (shown == nullptr) {
            if (!reads.empty()) {
                wrong.push_back("an empty cell reads \"" + reads + "\"");
            }
            continue;
        }
        if (size.width < kLabelledCell || size.height < kLabelledCell) {
            continue;
        }
        const std::string own = data->isVolume()
                                    ? isImageSDK::viewTypeLabel(isImageSDK::viewTypeOfSlice(shown))
                                    : "Slice";
        if (reads != own) {
            wrong.push_back("a cell showing " + own + " reads \"" + reads + "\"");
        }
    }
    return wrong;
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

// Every frame from the first, each cell of a multi-phase series names the plane it shows: while
// it is shown before its slices are loaded, in the frame it is laid out again as three planes,
// and when it opens from its cache.
TEST_F(ViewerScreenTest, EveryDrawnCellNamesItsOwnPlaneFromItsFirstFrame) {
    writePhases("dynamic", 2, 6);
    for (const bool cached : {false, true}) {
        const char* const open = cached ? "reopened from its cache" : "first open";
        imageViewerPC* screen = pushScreen("dynamic");
        std::vector<std::string> wrong;
        const auto check = [&](int frame) {
            for (const std::string& fault : wrongLabels()) {
                wrong.push_back("frame " + std::to_string(frame) + ": " + fault);
            }
        };
        int frame = 0;
        const auto frameThenCheck = [&] {
            pumpFrames(1);
            check(++frame);
        };
        if (!cached) {
            screen->firstEntry = false;
            frameThenCheck();
            auto gate = std::make_shared<bvtest::Latch>();
            deliverLoadHeldBy(screen, [gate] { gate->wait(); });
            for (int i = 0; i < 3; ++i) {
                frameThenCheck();
            }
            gate->open();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!settled(screen) && std::chrono::steady_clock::now() < deadline) {
            frameThenCheck();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(settled(screen)) << open;
        for (int i = 0; i < 3; ++i) {
            frameThenCheck();
        }
        EXPECT_EQ(screen->currentRegion()->getProtocolCode(), isImageSDK::PROTOCOL_MPR) << open;
        EXPECT_TRUE(wrong.empty()) << open << ":\n" << ::testing::PrintToString(wrong);
        cocos2d::Director::getInstance()->popScene();
        pumpFrames(3);
    }
}

// Only the busy overlay gives way to the back arrow: once the series is shown, a window laid over
// the screen (the window/level entry) still takes a press where the arrow is, and the screen
// stays.
TEST_F(ViewerScreenTest, AWindowOverTheShownSeriesKeepsThePressAtTheBackArrow) {
    writeVolume("ct", 6);
    imageViewerPC* screen = pushScreen("ct");
    ASSERT_TRUE(pumpUntil([&] { return settled(screen); }));
    cocos2d::Scene* viewer = runningScene();
    auto* open = NSUI::NSNotificationData::create();
    open->setNotificationKey(screen->key, nullptr);
    screen->onNotification(nullptr, isImageSDK::NOTIFY_EDIT_WW_OPEN, open);
    pumpFrames(2);
    ASSERT_NE(screen->getChildByNameDeep("editWW_view"), nullptr);

    BackArrow back(screen, kHeight);
    back.down();
    back.up();
    pumpFrames(2);
    EXPECT_EQ(runningScene(), viewer);
    EXPECT_NE(screen->getChildByNameDeep("editWW_view"), nullptr);
}
