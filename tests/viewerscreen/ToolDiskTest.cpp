/*
 * Drives the toolDisk, a ring menu of viewer commands, through synthetic touches, key presses and
 * frame steps, and records what it posts. Each disk is added hidden at the origin of the fixture's
 * scene, with the address of region as its target, and PostRecorder instances built with that
 * address catch its posts for the listed command keys. A page is loaded with one of the
 * show...Page methods, and show plays an opening animation that open waits out. A button touch
 * posts one or more commands and closes the disk. Escape goes to the disk first and reaches the
 * screen below only when the disk is closed.
 */
#include "viewerscreen/toolDisk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/base/InputRouter.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "tests/viewerscreen/ToolsFixture.h"

namespace toolstest {
namespace {

using namespace isImageSDK;

// Every command the disk can post; recorders listen on all of them, so a wrong key shows up as an
// extra post.
const std::vector<int> kCommandKeys = {
    NOTIFY_EDIT_WW_OPEN, NOTIFY_WW_DEFAULT,     NOTIFY_VIEW_CMD_9035, NOTIFY_WW_BY_MOUSE,
    NOTIFY_WW_PRESET,    NOTIFY_OPACITY_LINEAR, NOTIFY_OPACITY_LOG10, NOTIFY_OPACITY_LOG10_INVERSE,
    NOTIFY_CLUT_SET,     NOTIFY_GRID_1X1,       NOTIFY_GRID_1X2,      NOTIFY_GRID_2X1,
    NOTIFY_GRID_2X2,     NOTIFY_ROI_ANGLE,      NOTIFY_ROI_POINT,     NOTIFY_ROI_POLYGON,
    NOTIFY_ROI_CIRCLE,   NOTIFY_ROI_LINE,       NOTIFY_ROI_LABEL,     NOTIFY_ROI_SELECT,
};

// A key no one in the program uses, to fill the one-per-pass queue ahead of a command.
constexpr int kFillerKey = 9003;

class ToolDiskTest : public ToolsTest {
protected:
    // Hidden at the origin so each test opens it itself; the target is only an address, the same
    // one the recorders are built with.
    toolDisk* addDisk() {
        toolDisk* disk = toolDisk::create();
        EXPECT_NE(disk, nullptr);
        scene->addChild(disk);
        disk->setName("toolDisk");
        disk->setVisible(false);
        disk->setPosition(cocos2d::Vec2::ZERO);
        disk->target = reinterpret_cast<isImageSDK::isViewerMulti*>(&region);
        return disk;
    }

    // show starts the opening animation, and five frames must bring the scale to 1 or the test
    // stops.
    void open(toolDisk* disk) {
        disk->show();
        frames(5);
        ASSERT_FLOAT_EQ(disk->getScale(), 1.0f);
    }

    // The end event follows only a claimed begin, as touch input delivers it; the return value
    // says whether the disk took the touch.
    static bool touch(toolDisk* disk, const cocos2d::Vec2& world) {
        cocos2d::Touch t;
        t.setLocation(world);
        const bool claimed = disk->onTouchBegan(&t, nullptr);
        if (claimed) {
            disk->onTouchEnded(&t, nullptr);
        }
        return claimed;
    }

    // Presses the named button at its centre; a missing button fails the test and returns false.
    static bool touchButton(toolDisk* disk, const std::string& name) {
        const cocos2d::Node* button = disk->getChildByNameDeep(name);
        EXPECT_NE(button, nullptr) << name;
        return button != nullptr && touch(disk, worldAt(button, 0.5f, 0.5f));
    }

    static cocos2d::Vec2 centre() { return cocos2d::Vec2(kWidth * 0.5f, kHeight * 0.5f); }

    static cocos2d::Node* page(toolDisk* disk) {
        return disk->getChildByNameDeep("toolDiskDetail");
    }

    // Only its address is used, as the disk's target.
    int region = 0;
};

// One expected post: nextPass is true when the post goes out on the next pass, ahead of anything
// queued, and false when it joins the queue.
struct Expected {
    int key;
    std::string text;
    bool nextPass;
};

// The page loader to call, the button to press, and the posts in the order they must arrive.
struct CommandCase {
    void (toolDisk::*loader)();
    const char* button;
    std::vector<Expected> posts;
};

TEST_F(ToolDiskTest, EveryButtonPostsItsCommandsToTheTargetAndCloses) {
    const std::vector<CommandCase> cases = {
        {&toolDisk::showWindowLevelPage,
         "Default",
         {{NOTIFY_WW_DEFAULT, "", false}, {NOTIFY_VIEW_CMD_9035, "", false}}},
        {&toolDisk::showWindowLevelPage, "ByTouch", {{NOTIFY_WW_BY_MOUSE, "", true}}},
        {&toolDisk::showOpacityPage, "Linear", {{NOTIFY_OPACITY_LINEAR, "", true}}},
        {&toolDisk::showOpacityPage, "Log10", {{NOTIFY_OPACITY_LOG10, "", true}}},
        {&toolDisk::showOpacityPage, "Log10Inverse", {{NOTIFY_OPACITY_LOG10_INVERSE, "", true}}},
        {&toolDisk::showClutPage, "bwInverse", {{NOTIFY_CLUT_SET, "bwInverse.plist", true}}},
        {&toolDisk::showClutPage, "hotMetal", {{NOTIFY_CLUT_SET, "HotMetal.plist", true}}},
        {&toolDisk::showClutPage, "geColor", {{NOTIFY_CLUT_SET, "GEcolor.plist", true}}},
        {&toolDisk::showClutPage, "perfusion", {{NOTIFY_CLUT_SET, "Perfusion.plist", true}}},
        {&toolDisk::showClutPage, "noClut", {{NOTIFY_CLUT_SET, "noClut.plist", true}}},
        {&toolDisk::showLayoutPage, "win1x1", {{NOTIFY_GRID_1X1, "", false}}},
        {&toolDisk::showLayoutPage, "win1x2", {{NOTIFY_GRID_1X2, "", false}}},
        {&toolDisk::showLayoutPage, "win2x1", {{NOTIFY_GRID_2X1, "", false}}},
        {&toolDisk::showLayoutPage, "win2x2", {{NOTIFY_GRID_2X2, "", false}}},
        {&toolDisk::showROIPage, "angle", {{NOTIFY_ROI_ANGLE, "", true}}},
        {&toolDisk::showROIPage, "cross", {{NOTIFY_ROI_POINT, "", true}}},
        {&toolDisk::showROIPage, "polygon", {{NOTIFY_ROI_POLYGON, "", true}}},
        {&toolDisk::showROIPage, "circle", {{NOTIFY_ROI_CIRCLE, "", true}}},
        {&toolDisk::showROIPage, "line", {{NOTIFY_ROI_LINE, "", true}}},
        {&toolDisk::showROIPage, "label", {{NOTIFY_ROI_LABEL, "", true}}},
        {&toolDisk::showROIPage, "select", {{NOTIFY_ROI_SELECT, "", true}}},
        {&toolDisk::showPresetPage,
         "Chest",
         {{NOTIFY_WW_PRESET, "{\"ww\":\"400.000000\",\"wl\":\"40.000000\"}", true},
          {NOTIFY_VIEW_CMD_9035, "", false}}},
    };
    toolDisk* disk = addDisk();
    disk->addWindowLevelPreset("Chest", 400.0f, 40.0f);
    // Observes the filler key for the whole test.
    PostRecorder filler({kFillerKey}, nullptr);
    for (const CommandCase& c : cases) {
        // Listens for the target only; elsewhere, built without a target, must stay empty.
        PostRecorder recorder(kCommandKeys, &region);
        PostRecorder elsewhere(kCommandKeys, nullptr);
        (disk->*c.loader)();
        open(disk);
        // Two posts ahead in the one-per-pass queue: a next-pass post arrives in the first pass,
        // a queued one only in the third.
        for (int i = 0; i < 2; ++i) {
            NSUI::NSNotificationCenter::getInstance()->postNotification(nullptr, kFillerKey,
                                                                        nullptr, nullptr, false);
        }
        ASSERT_TRUE(touchButton(disk, c.button)) << c.button;
        frames(1);
        // Counts the next-pass posts, which alone may have arrived after one frame: for Chest that
        // is 1, and for Default 0, since both of its posts are queued behind the two fillers.
        size_t expectedFirst = 0;
        for (const Expected& e : c.posts) {
            expectedFirst += e.nextPass ? 1 : 0;
        }
        EXPECT_EQ(recorder.posts.size(), expectedFirst) << c.button;
        // Twelve more frames deliver the queued posts, which must all arrive in the listed order,
        // text included, each sent by the disk.
        frames(12);
        ASSERT_EQ(recorder.posts.size(), c.posts.size()) << c.button;
        for (size_t i = 0; i < c.posts.size(); ++i) {
            EXPECT_EQ(recorder.posts[i].key, c.posts[i].key) << c.button;
            EXPECT_EQ(recorder.posts[i].text, c.posts[i].text) << c.button;
            EXPECT_EQ(recorder.posts[i].sender, disk) << c.button;
        }
        EXPECT_TRUE(elsewhere.posts.empty()) << c.button;
        // A command button closes the disk once its closing animation ends.
        EXPECT_FALSE(disk->isVisible()) << c.button << " closes the disk";
    }
}

TEST_F(ToolDiskTest, PageButtonsSwitchPagesAndKeepTheDiskOpen) {
    const struct {
        const char* button;
        int page;
    } cases[] = {
        {"WL_WW", toolDisk::kPagePreset},
        {"Opacity", toolDisk::kPageOpacity},
        {"ClutList", toolDisk::kPageClut},
    };
    toolDisk* disk = addDisk();
    PostRecorder recorder(kCommandKeys, &region);
    // Each case starts again from the window level page, where these three buttons lead to other
    // pages.
    for (const auto& c : cases) {
        disk->showWindowLevelPage();
        open(disk);
        ASSERT_TRUE(touchButton(disk, c.button));
        frames(10);
        EXPECT_EQ(disk->getPageMode(), c.page) << c.button;
        EXPECT_TRUE(disk->isVisible()) << c.button;
        // Switching pages posts nothing and neither closes nor shrinks the disk.
        EXPECT_FLOAT_EQ(disk->getScale(), 1.0f) << c.button;
    }
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(ToolDiskTest, InputHidesAtOnceAndAsksForTheEntryOnly) {
    toolDisk* disk = addDisk();
    PostRecorder recorder(kCommandKeys, &region);
    open(disk);
    ASSERT_TRUE(touchButton(disk, "Input"));
    // Visibility drops at the moment of the touch and the scale stays 1, so no closing animation
    // ran.
    EXPECT_FALSE(disk->isVisible());
    EXPECT_FLOAT_EQ(disk->getScale(), 1.0f) << "no closing animation";
    frames(10);
    // Only the entry request is posted, nothing else from the command list.
    EXPECT_EQ(recorder.keys(), std::vector<int>({NOTIFY_EDIT_WW_OPEN}));
}

TEST_F(ToolDiskTest, ClaimsOnlyTouchesStrictlyInsideThePageAndItsButtons) {
    toolDisk* disk = addDisk();
    const cocos2d::Node* detail = page(disk);
    ASSERT_NE(detail, nullptr);
    // Before open the disk is hidden and must not claim even its centre.
    EXPECT_FALSE(touch(disk, centre())) << "an invisible disk claims nothing";
    open(disk);
    const cocos2d::Size size = detail->getContentSize();
    // Fractions of the page's size: 0 and 1 lie on its edge and are not claimed, the middle is
    // claimed, and a point beyond the left edge is not.
    const struct {
        float fx, fy;
        bool claimed;
    } pageCases[] = {
        {0.5f, 0.5f, true},  {0.0f, 0.5f, false}, {1.0f, 0.5f, false},
        {0.5f, 0.0f, false}, {0.5f, 1.0f, false}, {-0.2f, 0.5f, false},
    };
    for (const auto& c : pageCases) {
        cocos2d::Touch t;
        t.setLocation(worldAt(detail, c.fx, c.fy));
        EXPECT_EQ(disk->onTouchBegan(&t, nullptr), c.claimed) << c.fx << "," << c.fy;
    }
    // Rules out a page of no width, on which every case would sit on an edge.
    EXPECT_GT(size.width, 0.0f);

    // A touch on a button's edge is no hit: the disk stays open and posts nothing.
    PostRecorder recorder(kCommandKeys, &region);
    const cocos2d::Node* byTouch = disk->getChildByNameDeep("ByTouch");
    ASSERT_NE(byTouch, nullptr);
    for (const cocos2d::Vec2 f : {cocos2d::Vec2(0.0f, 0.5f), cocos2d::Vec2(1.0f, 0.5f),
                                  cocos2d::Vec2(0.5f, 0.0f), cocos2d::Vec2(0.5f, 1.0f)}) {
        // Each edge touch is still claimed, since it lies inside the page, but it triggers
        // nothing.
        EXPECT_TRUE(touch(disk, worldAt(byTouch, f.x, f.y)));
    }
    frames(10);
    EXPECT_TRUE(recorder.posts.empty());
    EXPECT_TRUE(disk->isVisible());
}

TEST_F(ToolDiskTest, TheReturnAreaEndsStrictlyAtSixtyFromTheCentre) {
    // The offsets show a square bound rather than a circle: (-59.9, 59.9) lies about 84.7 from the
    // centre and still returns, while 60 on either axis does not.
    const struct {
        void (toolDisk::*loader)();
        cocos2d::Vec2 offset;
        bool returns;
    } cases[] = {
        {&toolDisk::showClutPage, {59.9f, 0.0f}, true},
        {&toolDisk::showClutPage, {60.0f, 0.0f}, false},
        {&toolDisk::showClutPage, {0.0f, -60.0f}, false},
        {&toolDisk::showPresetPage, {-59.9f, 59.9f}, true},
        {&toolDisk::showOpacityPage, {0.0f, 59.9f}, true},
        {&toolDisk::showOpacityPage, {-60.0f, 0.0f}, false},
        // The first pages have no return arrow: the centre does nothing there.
        {&toolDisk::showLayoutPage, {0.0f, 0.0f}, false},
        {&toolDisk::showROIPage, {0.0f, 0.0f}, false},
    };
    toolDisk* disk = addDisk();
    for (const auto& c : cases) {
        (disk->*c.loader)();
        // The page before opening, which a touch outside the area must leave unchanged.
        const int before = disk->getPageMode();
        open(disk);
        // Every centre touch is claimed, whether it returns or not, and the disk stays open.
        EXPECT_TRUE(touch(disk, centre() + c.offset));
        EXPECT_EQ(disk->getPageMode(), c.returns ? int(toolDisk::kPageWindowLevel) : before)
            << c.offset.x << "," << c.offset.y;
        EXPECT_TRUE(disk->isVisible());
    }
}

TEST_F(ToolDiskTest, RingPlacesButtonsCounterClockwiseFromTheRightOrTheTop) {
    toolDisk* disk = addDisk();
    const cocos2d::Size size = page(disk)->getContentSize();
    const float cx = size.width * 0.5f;
    const float cy = size.height * 0.5f;
    // Buttons sit 110 from the page centre, spaced 360 / n degrees counter-clockwise; counts 3 to
    // 5 start at the top and 1, 6 and 7 at the right. For 4 that gives 90, 180, 270 and 0 degrees:
    // top, left, bottom, right.
    const struct {
        int n;
        float firstDegrees;
    } cases[] = {{1, 0.0f}, {3, 90.0f}, {4, 90.0f}, {5, 90.0f}, {6, 0.0f}, {7, 0.0f}};
    for (const auto& c : cases) {
        std::vector<cocos2d::Node*> nodes;
        for (int i = 0; i < c.n; ++i) {
            nodes.push_back(cocos2d::Node::create());
        }
        // The nodes are never added to the disk; only their positions are read.
        disk->arrangeOnRing(nodes);
        for (int i = 0; i < c.n; ++i) {
            const double a = (c.firstDegrees + 360.0 * i / c.n) * M_PI / 180.0;
            EXPECT_NEAR(nodes[i]->getPosition().x, cx + 110.0 * std::cos(a), 1e-3)
                << c.n << " #" << i;
            EXPECT_NEAR(nodes[i]->getPosition().y, cy + 110.0 * std::sin(a), 1e-3)
                << c.n << " #" << i;
        }
    }
    // The layout page: 1x1 at the top, 1x2 left, 2x1 at the bottom, 2x2 right.
    disk->showLayoutPage();
    const cocos2d::Vec2 top = disk->getChildByNameDeep("win1x1")->getPosition();
    const cocos2d::Vec2 left = disk->getChildByNameDeep("win1x2")->getPosition();
    const cocos2d::Vec2 bottom = disk->getChildByNameDeep("win2x1")->getPosition();
    const cocos2d::Vec2 right = disk->getChildByNameDeep("win2x2")->getPosition();
    // 100 rather than 110 leaves a margin, so the checks only ask which side each button is on.
    EXPECT_GT(top.y, cy + 100.0f);
    EXPECT_LT(left.x, cx - 100.0f);
    EXPECT_LT(bottom.y, cy - 100.0f);
    EXPECT_GT(right.x, cx + 100.0f);
}

TEST_F(ToolDiskTest, PagesAreBuiltOnceAndLabelsCarryTheirLanguageTexts) {
    toolDisk* disk = addDisk();
    // A new disk starts on the window level page.
    EXPECT_EQ(disk->getPageMode(), int(toolDisk::kPageWindowLevel));
    cocos2d::Node* first = page(disk);
    cocos2d::Node* input = disk->getChildByNameDeep("Input");
    disk->showWindowLevelPage();
    // Node identity, not content, shows that the page was kept.
    EXPECT_EQ(page(disk), first) << "opening the open page rebuilds nothing";
    EXPECT_EQ(disk->getChildByNameDeep("Input"), input);
    auto* clut = dynamic_cast<cocos2d::Label*>(disk->getChildByNameDeep("ClutList"));
    ASSERT_NE(clut, nullptr);
    // Labels show their language text, not the button name they are looked up by.
    EXPECT_EQ(clut->getString(), "Colour\ntables");
    EXPECT_EQ(dynamic_cast<cocos2d::Label*>(disk->getChildByNameDeep("Default"))->getString(),
              "Default");

    // The preset page keeps the list it was built with until another page replaces it.
    disk->addWindowLevelPreset("Soft tissue", 400.0f, 40.0f);
    disk->showPresetPage();
    cocos2d::Node* presets = page(disk);
    auto* soft = dynamic_cast<cocos2d::Label*>(disk->getChildByNameDeep("Soft tissue"));
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->getString(), "Soft tissue") << "preset names keep their spaces";
    disk->addWindowLevelPreset("Lung", 1500.0f, -600.0f);
    disk->showPresetPage();
    // Reshowing the current preset page keeps the old list, so Lung is absent until another page
    // has replaced it.
    EXPECT_EQ(page(disk), presets);
    EXPECT_EQ(disk->getChildByNameDeep("Lung"), nullptr);
    disk->showOpacityPage();
    disk->showPresetPage();
    EXPECT_NE(disk->getChildByNameDeep("Lung"), nullptr);
    // The preset page has replaced the window level page, so its Input button is gone.
    EXPECT_EQ(disk->getChildByNameDeep("Input"), nullptr) << "one page at a time";
}

TEST_F(ToolDiskTest, PresetsAreHitInListOrderAndAnEmptyListShowsOnlyTheArrow) {
    toolDisk* disk = addDisk();
    disk->showPresetPage();
    // With no presets the page holds one child, a sprite: the return arrow.
    ASSERT_EQ(page(disk)->getChildrenCount(), 1);
    EXPECT_NE(dynamic_cast<cocos2d::Sprite*>(page(disk)->getChildren().at(0)), nullptr);

    toolDisk* second = addDisk();
    second->addWindowLevelPreset("Same", 400.0f, 40.0f);
    // Two presets share a name; the touch hits the one added first, so its 400/40 values are
    // posted.
    second->addWindowLevelPreset("Same", 1500.0f, -600.0f);
    second->showPresetPage();
    PostRecorder recorder({NOTIFY_WW_PRESET}, &region);
    open(second);
    ASSERT_TRUE(touchButton(second, "Same"));
    frames(10);
    ASSERT_EQ(recorder.posts.size(), 1u);
    // The values go out as JSON strings printed with six decimals.
    EXPECT_EQ(recorder.posts[0].text, "{\"ww\":\"400.000000\",\"wl\":\"40.000000\"}");
}

TEST_F(ToolDiskTest, ShowAndHideIgnoreTheStateTheyWouldReach) {
    toolDisk* disk = addDisk();
    // Hiding a hidden disk starts no action.
    disk->hide();
    EXPECT_FALSE(disk->isVisible());
    EXPECT_EQ(disk->getNumberOfRunningActions(), 0);
    open(disk);
    disk->hide();
    frames(2);
    // Two frames into the closing animation the scale is below 1.
    const float midway = disk->getScale();
    EXPECT_LT(midway, 1.0f);
    disk->show();
    // show during closing neither restarts nor reverses it, and the disk still ends hidden.
    EXPECT_FLOAT_EQ(disk->getScale(), midway) << "show while closing changes nothing";
    frames(10);
    EXPECT_FALSE(disk->isVisible());
    // The next show starts afresh, on the page left open.
    disk->show();
    // A fresh show resets the scale to 0.1 and the rotation and position before it animates open.
    EXPECT_FLOAT_EQ(disk->getScale(), 0.1f);
    EXPECT_FLOAT_EQ(disk->getRotation(), 0.0f);
    EXPECT_EQ(disk->getPosition(), cocos2d::Vec2::ZERO);
    EXPECT_EQ(disk->getPageMode(), int(toolDisk::kPageWindowLevel));
}

// The screen under the disk: counts the back keys that reach it, and takes them.
class BackKeyCounter : public cocos2d::Node {
public:
    // Registered for the back key; init runs before autorelease hands the node to the scene.
    static BackKeyCounter* create() {
        auto* node = new BackKeyCounter();
        node->init();
        node->autorelease();
        node->enableAndroidReturnKey(true);
        return node;
    }
    // Counts the call and returns true, so the key goes no further.
    bool onResponseReturn() override {
        ++asked;
        return true;
    }
    int asked = 0;
};

// Escape closes an open disk, with its closing animation, and goes no further; with the disk
// closed it reaches the screen below, which the favourite viewer and the viewer screen both are.
TEST_F(ToolDiskTest, EscapeClosesAnOpenDiskAndOtherwiseGoesToTheScreen) {
    BackKeyCounter* below = BackKeyCounter::create();
    scene->addChild(below);
    toolDisk* disk = addDisk();
    cocos2d::InputRouter router;
    const auto escape = [&router] {
        router.keyDown(cocos2d::EventKeyboard::KeyCode::KEY_ESCAPE);
        router.keyUp(cocos2d::EventKeyboard::KeyCode::KEY_ESCAPE);
    };
    frames(1);
    for (int round = 0; round < 2; ++round) {
        open(disk);
        escape();
        // The Escape is taken by the open disk, which stays visible while it animates closed.
        EXPECT_TRUE(disk->isVisible()) << "closes with its animation, round " << round;
        ASSERT_TRUE(bvtest::runFramesUntil([&] { return !disk->isVisible(); }, 60.0, 0.1f))
            << "the disk never closed, round " << round;
        // The screen's count has not moved, so the Escape that closed the disk never reached it.
        EXPECT_EQ(below->asked, round) << "the screen heard the Escape that closed the disk";
        escape();
        // With the disk closed, the next Escape reaches the screen and leaves the disk hidden; the
        // second round repeats this after reopening.
        EXPECT_EQ(below->asked, round + 1) << "a closed disk kept the Escape";
        EXPECT_FALSE(disk->isVisible());
    }
}

}  // namespace
}  // namespace toolstest
