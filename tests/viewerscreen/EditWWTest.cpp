/*
 * Tests the window-width and level entry. open creates the desktop pop-up, fills it with setValues
 * and keys it as an opener would, and type feeds characters one by one through the IME into a
 * field. The four fields hold width, level, lowest and highest, where lowest is level minus half
 * the width and highest is level plus half. A confirm either posts NOTIFY_WW_APPLY with width and
 * level as JSON or shows a refusal and stays open. A range source asked on each confirm can bound
 * what it accepts.
 */
#include "viewerscreen/editWW.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/IMEDelegate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "imagesdk/data/PixelType.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "tests/viewerscreen/ToolsFixture.h"
#include "toolkit/widgets/NSResponseWindow.h"

namespace toolstest {
namespace {

// Any number works; each post must carry it back as dataKey.
constexpr unsigned kOpenerKey = 777;
// The order in which values reports the fields: width, level, lowest, highest.
const char* const kFields[] = {"editWW", "editWL", "editMin", "editMax"};

class EditWWTest : public ToolsTest {
protected:
    // The desktop form over the scene, filled and keyed as an opener does.
    editWW* open(float width, float level) {
        window = editWW::createWindow();
        EXPECT_NE(window, nullptr);
        scene->addChild(window);
        auto* entry = dynamic_cast<editWW*>(window->getChildByNameDeep("editWW_view"));
        EXPECT_NE(entry, nullptr);
        entry->setValues(width, level);
        entry->setNotificationKey(kOpenerKey, nullptr);
        return entry;
    }

    // A missing field reads "<missing>" so a comparison fails with a readable value.
    static std::vector<std::string> values(const editWW* entry) {
        std::vector<std::string> out;
        for (const char* name : kFields) {
            const NSUI::NSTextField* field = entry->getField(name);
            out.push_back(field != nullptr ? field->getString() : "<missing>");
        }
        return out;
    }

    // Clears a field and types into it one character at a time.
    static void type(editWW* entry, const std::string& name, const std::string& text) {
        NSUI::NSTextField* field = entry->getField(name);
        ASSERT_NE(field, nullptr) << name;
        field->setString("");
        // Editing routes IME input to this field. One character per dispatch lets every keystroke
        // be filtered and applied as typed, and detaching ends the edit.
        field->startEditing();
        for (const char c : text) {
            cocos2d::IMEDispatcher::sharedDispatcher()->dispatchInsertText(&c, 1);
        }
        field->detachWithIME();
    }

    // Bounds the entry by the values the pixel type can hold, as the range of a series.
    static void boundByPixelType(editWW* entry, int pixelType) {
        float lowest = 0.0f;
        float highest = 0.0f;
        // Fills in the lowest and highest values the pixel type can hold; returning true marks the
        // range as known.
        isImageSDK::pixelValueRange(pixelType, lowest, highest);
        entry->setValueRangeSource([lowest, highest](float& low, float& high) {
            low = lowest;
            high = highest;
            return true;
        });
    }

    std::string toast() const {
        // The refusal is read from the message box label; empty when none is shown.
        auto* text = dynamic_cast<cocos2d::ui::Text*>(scene->getChildByNameDeep("messageBox.text"));
        return text != nullptr ? text->getString() : "";
    }

    NSUI::NSResponseWindow* window = nullptr;
};

TEST_F(EditWWTest, ValuesAreShownAsWholeNumbersOfBothPairs) {
    const struct {
        float width, level;
        std::vector<std::string> shown;
    } cases[] = {
        {400.0f, 40.0f, {"400", "40", "-160", "240"}},
        {1500.0f, -600.0f, {"1500", "-600", "-1350", "150"}},
        {0.4f, 10.0f, {"0", "10", "10", "10"}},
        {4095.0f, 2047.5f, {"4095", "2048", "0", "4095"}},
    };
    // Values show rounded. Width 0.4 shows 0, and the lowest 9.8 and highest 10.2 both show 10.
    // Level 2047.5 shows 2048, while the lowest 0 and highest 4095 are exact.
    for (const auto& c : cases) {
        editWW* entry = open(c.width, c.level);
        EXPECT_EQ(values(entry), c.shown) << c.width << "/" << c.level;
    }
}

TEST_F(EditWWTest, TypingKeepsThePairsInStepOnlyWhenTheyMakeAWindow) {
    const struct {
        const char* field;
        const char* typed;
        std::vector<std::string> shown;
    } cases[] = {
        {"editWW", "1000", {"1000", "40", "-460", "540"}},
        {"editWL", "-100", {"400", "-100", "-300", "100"}},
        // A width of 0 makes no window: the lowest and highest stay.
        {"editWW", "0", {"0", "40", "-160", "240"}},
        // Each keystroke counts: "3" and "30" still lie below 240, "300" does not.
        {"editMin", "300", {"210", "135", "300", "240"}},
        {"editMax", "1000", {"1160", "420", "-160", "1000"}},
        // Four decimals at most, trailing zeros dropped.
        {"editMin", "-0.5", {"240.5", "119.75", "-0.5", "240"}},
    };
    // Each case starts from 400/40 (lowest -160, highest 240). For a lowest of 300, "3" gives
    // width 237 and level 121.5, and "30" gives 210 and 135. "300" passes 240 and changes nothing.
    // A highest of 1000 gives 1160 and 420, and a lowest of -0.5 gives 240.5 and 119.75.
    for (const auto& c : cases) {
        editWW* entry = open(400.0f, 40.0f);
        type(entry, c.field, c.typed);
        EXPECT_EQ(values(entry), c.shown) << c.field << " := " << c.typed;
    }
}

TEST_F(EditWWTest, FieldsTakeTenCharactersOfASignedDecimalNumber) {
    editWW* entry = open(400.0f, 40.0f);
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"12345678901", "1234567890"},
        {"1-2", "12"},
        {"-1.2.3", "-1.23"},
        {".5", "5"},
        {"--1", "-1"},
        {"4a0", "40"},
    };
    // A minus only first, one dot and never first, otherwise digits, ten characters at most. So
    // "-1.2.3" loses its second dot and ".5" loses its dot.
    for (const auto& c : cases) {
        type(entry, "editWL", c.typed);
        EXPECT_EQ(entry->getField("editWL")->getString(), c.kept) << c.typed;
    }
}

TEST_F(EditWWTest, ConfirmingPostsWidthAndLevelToTheOpenerOrRefuses) {
    PostRecorder recorder({isImageSDK::NOTIFY_WW_APPLY}, nullptr);
    const struct {
        float width, level;
        const char* field;  // typed after filling, or null
        const char* typed;
        bool posted;
        std::string text;  // the posted window, or the message shown
    } cases[] = {
        {400.0f, 40.0f, nullptr, "", true, "{\"ww\":\"400.000000\",\"wl\":\"40.000000\"}"},
        // What the lowest and highest say does not matter once they are in order.
        {400.0f, 40.0f, "editMin", "239", true, "{\"ww\":\"1.000000\",\"wl\":\"239.500000\"}"},
        {0.4f, 10.0f, nullptr, "", false, "The window width must be greater than 0."},
        {400.0f, 40.0f, "editWW", "0", false, "The window width must be greater than 0."},
        {400.0f, 40.0f, "editWW", "", false, "The window width must be greater than 0."},
        {400.0f, 40.0f, "editWL", "", false, "The window level must be a number."},
        {400.0f, 40.0f, "editMin", "300", false, "The lowest value must not be above the highest."},
        // Equal lowest and highest are a window of their own.
        {400.0f, 40.0f, "editMin", "240", true, "{\"ww\":\"216.000000\",\"wl\":\"132.000000\"}"},
    };
    // A lowest of 239 against 240 gives width 1 and level 239.5. Typing 240 stops updating at "24"
    // (width 216, level 132) because equal bounds make no new window, yet the confirm posts those
    // values.
    for (const auto& c : cases) {
        // Cleared so each case counts only its own confirm.
        recorder.posts.clear();
        editWW* entry = open(c.width, c.level);
        if (c.field != nullptr) {
            type(entry, c.field, c.typed);
        }
        auto* back = dynamic_cast<cocos2d::ui::Button*>(entry->getChildByNameDeep("btn_back"));
        ASSERT_NE(back, nullptr);
        // Retained because a posting confirm removes the pop-up, and the checks below still read
        // both.
        entry->retain();
        window->retain();
        entry->onBackClicked(back);
        frames(3);
        if (c.posted) {
            ASSERT_EQ(recorder.posts.size(), 1u) << c.typed;
            EXPECT_EQ(recorder.posts[0].text, c.text);
            EXPECT_EQ(recorder.posts[0].dataKey, kOpenerKey);
            EXPECT_EQ(recorder.posts[0].sender, entry);
            EXPECT_EQ(window->getParent(), nullptr) << "the whole pop-up closes";
        } else {
            EXPECT_TRUE(recorder.posts.empty()) << c.typed;
            EXPECT_EQ(toast(), c.text);
            EXPECT_EQ(window->getParent(), scene) << "no cancel: the entry stays open";
            // A refused entry stays in the scene, so it is removed by hand before the next case
            // opens another.
            window->removeFromParent();
        }
        window->release();
        entry->release();
    }
}

TEST_F(EditWWTest, AWindowTheSeriesValuesCannotFillIsRefused) {
    PostRecorder recorder({isImageSDK::NOTIFY_WW_APPLY}, nullptr);
    // Each refusal names its field and the values it allows.
    const std::string widthRefused = "The window width must be greater than 0 and at most 131070.";
    const std::string levelRefused = "The window level must be from -32768 to 32767.";
    // A series whose values span -32768 .. 32767, a range of 65535.
    const struct {
        const char* field;
        const char* typed;
        bool posted;
    } cases[] = {
        {"editWL", "", false},       {"editWL", "-", false},     {"editWW", "40080976", false},
        {"editWW", "131071", false}, {"editWW", "131070", true}, {"editWL", "32768", false},
        {"editWL", "-32769", false}, {"editWL", "32767", true},  {"editWL", "-32768", true},
    };
    // The width may be at most twice the range, here 2 × 65535 = 131070, and the level must lie
    // within -32768..32767. "" and "-" are not numbers and get the level refusal.
    for (const auto& c : cases) {
        recorder.posts.clear();
        editWW* entry = open(400.0f, 40.0f);
        boundByPixelType(entry, isImageSDK::PIXEL_INT16);
        type(entry, c.field, c.typed);
        // apply confirms without the button and returns whether it posted; the window is retained
        // since a post removes it.
        window->retain();
        const bool posted = entry->apply();
        frames(1);
        EXPECT_EQ(posted, c.posted) << c.field << " := " << c.typed;
        EXPECT_EQ(recorder.posts.size(), c.posted ? 1u : 0u) << c.field << " := " << c.typed;
        if (!c.posted) {
            EXPECT_EQ(toast(), std::string(c.field) == "editWW" ? widthRefused : levelRefused)
                << c.field << " := " << c.typed;
        }
        window->removeFromParent();
        window->release();
    }
}

TEST_F(EditWWTest, AnUnsignedEightBitSeriesBoundsTheWindowByItsOwnRange) {
    const struct {
        float width, level;
        bool posted;
    } cases[] = {
        {510.0f, 128.0f, true},  {511.0f, 128.0f, false}, {100.0f, -1.0f, false},
        {100.0f, 256.0f, false}, {100.0f, 0.0f, true},
    };
    // PIXEL_UINT8 spans 0..255, so widths up to 2 × 255 = 510 pass and 511 does not; levels -1 and
    // 256 lie outside.
    for (const auto& c : cases) {
        editWW* entry = open(c.width, c.level);
        boundByPixelType(entry, isImageSDK::PIXEL_UINT8);
        EXPECT_EQ(entry->apply(), c.posted) << c.width << "/" << c.level;
        window->removeFromParent();
    }
}

// The range is asked for on each confirm, so a series that widened since the entry opened
// widens what it allows, and a source that knows no range leaves the window unbounded.
TEST_F(EditWWTest, EachConfirmJudgesByTheRangeTheSourceGivesThen) {
    PostRecorder recorder({isImageSDK::NOTIFY_WW_APPLY}, nullptr);
    editWW* entry = open(100.0f, 150.0f);
    bool known = true;
    float highest = 100.0f;
    int asked = 0;
    // known and highest are captured by reference, so each case changes what the next apply is
    // told.
    entry->setValueRangeSource([&](float& low, float& high) {
        ++asked;
        low = 0.0f;
        high = highest;
        return known;
    });
    EXPECT_EQ(asked, 0) << "not asked at opening";
    const struct {
        bool known;
        float highest;
        bool posted;
        const char* refusal;
    } cases[] = {
        {true, 100.0f, false, "The window level must be from 0 to 100."},
        {true, 200.0f, true, ""},
        {true, 40.0f, false, "The window width must be greater than 0 and at most 80."},
        {false, 40.0f, true, ""},
    };
    // Against 0..100 the level 150 is out. 0..200 allows it with widths up to 400. 0..40 refuses
    // width 100 (above 80) with the width message, although the level is out too. An unknown range
    // lets 100/150 through.
    for (const auto& c : cases) {
        known = c.known;
        highest = c.highest;
        recorder.posts.clear();
        window->retain();
        const bool posted = entry->apply();
        frames(1);
        EXPECT_EQ(posted, c.posted) << c.highest;
        EXPECT_EQ(recorder.posts.size(), c.posted ? 1u : 0u) << c.highest;
        if (!c.posted) {
            EXPECT_EQ(toast(), c.refusal);
        }
        window->release();
    }
    // One question per apply over four cases.
    EXPECT_EQ(asked, 4);
    window->removeFromParent();
}

TEST_F(EditWWTest, TheFieldsSitBesideTheirLabelsInTheWindowsTopMiddle) {
    editWW* entry = open(400.0f, 40.0f);
    const cocos2d::Node* layout = entry->getLayout();
    ASSERT_NE(layout, nullptr);
    // Anchored at its top middle and placed at the top centre of the screen.
    EXPECT_EQ(layout->getAnchorPoint(), cocos2d::Vec2(0.5f, 1.0f));
    EXPECT_EQ(layout->getPosition(), cocos2d::Vec2(kWidth * 0.5f, kHeight));
    const std::pair<const char*, const char*> rows[] = {{"editWW_window", "editWW"},
                                                        {"editWW_level", "editWL"},
                                                        {"editWW_min", "editMin"},
                                                        {"editWW_max", "editMax"}};
    for (const auto& [label, name] : rows) {
        const cocos2d::Node* text = entry->getChildByNameDeep(label);
        const NSUI::NSTextField* field = entry->getField(name);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(field, nullptr);
        // Each field sits 22 right of and 3 below its label's position, at 300 by 29.
        EXPECT_EQ(field->getPosition(), text->getPosition() + cocos2d::Vec2(22.0f, -3.0f));
        EXPECT_EQ(field->getContentSize(), cocos2d::Size(300.0f, 29.0f));
        // Its box in the layout is wholly inside the pop-up.
        const cocos2d::Vec2 right = field->convertToWorldSpace(cocos2d::Vec2(300.0f, 0.0f));
        EXPECT_LT(right.x, kWidth);
    }
}

TEST_F(EditWWTest, ThePhoneSceneConfirmsWithItsBackButton) {
    editWWScene* phone = editWWScene::create();
    ASSERT_NE(phone, nullptr);
    // Tag 100 marks the phone scene's frame, holding the title and the entry, which is sized to
    // the screen less 60 in height.
    cocos2d::Node* frame = phone->getChildByTag(100);
    ASSERT_NE(frame, nullptr);
    auto* title = dynamic_cast<cocos2d::ui::Text*>(frame->getChildByNameDeep("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getString(), "Window and level");
    auto* entry = dynamic_cast<editWW*>(frame->getChildByNameDeep("editWW_view"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getContentSize(), cocos2d::Size(kWidth, kHeight - 60.0f));
    cocos2d::Director::getInstance()->pushScene(phone);
    frames(2);
    PostRecorder recorder({isImageSDK::NOTIFY_WW_APPLY}, nullptr);
    // onResponseReturn confirms. With empty fields the confirm is refused, so the phone scene
    // stays on top.
    EXPECT_TRUE(phone->onResponseReturn());
    frames(2);
    EXPECT_EQ(cocos2d::Director::getInstance()->getRunningScene(), phone) << "empty fields";
    entry->setValues(80.0f, 40.0f);
    EXPECT_TRUE(phone->onResponseReturn());
    frames(3);
    // A posting confirm pops the phone scene, uncovering the test scene.
    EXPECT_EQ(cocos2d::Director::getInstance()->getRunningScene(), scene);
    ASSERT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(recorder.posts[0].text, "{\"ww\":\"80.000000\",\"wl\":\"40.000000\"}");
}

}  // namespace
}  // namespace toolstest
