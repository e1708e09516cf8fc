/*
 * Tests the corner-text overlay that a render window's actor manager creates. First come the free
 * sizing rules: screen dpi to font size, and window width to cell width. Then a fixture puts a 400
 * × 300 window in the scene and drives its overlay by handing notification data straight to the
 * edge-text handler. The tests cover edge letters from a JSON post keyed t, r, b and l; study
 * texts that only a patient-info post naming the window's own image data may fill; corner groups
 * that grow by rows; relayout from dpi and width; keeping the top letter clear of corner texts;
 * lookup and hiding by name; and clear.
 */
#include "imagesdk/render/isActorOverlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowFixture.h"
#include "engine/2d/Scene.h"
#include "engine/base/RefPtr.h"
#include "imagesdk/data/isImageData.h"
#include "imagesdk/data/isNotifyKeys.h"
#include "imagesdk/render/isActorManager.h"
#include "imagesdk/render/isNodeOverlayText.h"
#include "imagesdk/render/isRenderWindow.h"
#include "toolkit/core/NSNotificationData.h"
#include "toolkit/widgets/NSLayout.h"

using cocos2d::RefPtr;
using namespace isImageSDK;

namespace {

// The size stays at 20 up to at least 127 dpi and at 30 from 200 dpi up, rising in between: 160
// gives 25 and 190 gives 29.
TEST(CornerOverlaySizes, FontSizeFollowsTheScreenDpiWithinTwentyToThirty) {
    struct Case {
        int dpi;
        int font;
    };
    const Case cases[] = {{96, 20}, {127, 20}, {160, 25}, {190, 29}, {200, 30}, {400, 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(isActorOverlay::fontSizeForDpi(c.dpi), c.font) << c.dpi << " dpi";
    }
}

// Half the width, truncated, is the cell: 401 gives 200 and 2 gives 1. When half truncates to 0,
// as for widths 1 and 0, the cell is 100 instead.
TEST(CornerOverlaySizes, CellWidthIsHalfTheWindowAndAHundredWhenThatIsNothing) {
    struct Case {
        float width;
        int cell;
    };
    const Case cases[] = {{1.0f, 100}, {0.0f, 100}, {2.0f, 1}, {401.0f, 200}, {960.0f, 480}};
    for (const Case& c : cases) {
        EXPECT_EQ(isActorOverlay::cellWidthFor(c.width), c.cell) << c.width;
    }
}

// A render window of 400 × 300 in the running scene with its corner-text actor.
class CornerOverlayTest : public rendertest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = isRenderWindow::create();
        window->setContentSize(cocos2d::Size(400, 300));
        scene->addChild(window);
        // The manager owns the overlay; the fixture only keeps a raw pointer to it.
        overlay = window->getActorManager()->getOverlayActor();
    }

    // What the window (9084) and the viewer (9099) post in the window's group.
    void post(int key, const std::string& text, cocos2d::Ref* object = nullptr) {
        auto* data = NSUI::NSNotificationData::create();
        data->stringValue = text;
        data->setObject(object);
        // The handler is called directly with no sender, so its effect is in place as soon as post
        // returns, with no notification center or frame in between.
        overlay->onEdgeTextNotification(nullptr, unsigned(key), data);
    }
    static std::string shown(const isNodeOverlayText* text) {
        return text != nullptr ? text->getString() : std::string("<none>");
    }

    isRenderWindow* window = nullptr;
    isActorOverlay* overlay = nullptr;
};

TEST_F(CornerOverlayTest, ManagerMakesOneOverlayAttachedWithHalfTheWindowAsCell) {
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(window->getActorManager()->getOverlayActor(), overlay);
    EXPECT_EQ(overlay->getWindow(), window);
    // Half of the 400-wide window.
    EXPECT_EQ(overlay->getCellWidth(), 200);
}

// Edge texts are numbered 2 top, 4 left, 6 right and 8 bottom, the middles of a three-by-three
// grid whose corners are groups 1, 3, 7 and 9.
TEST_F(CornerOverlayTest, EdgeLettersComeFromTheJsonAndAMissingKeyEmptiesItsEdge) {
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"A","r":"L","b":"P","l":"R"})");
    isNodeOverlayText* left = overlay->getEdgeText(4);
    EXPECT_EQ(shown(overlay->getEdgeText(2)), "A");
    EXPECT_EQ(shown(overlay->getEdgeText(6)), "L");
    EXPECT_EQ(shown(overlay->getEdgeText(8)), "P");
    EXPECT_EQ(shown(left), "R");

    // With no "l" key the left text stays but is emptied; it is not removed or remade.
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"S","r":"A","b":"I"})");
    EXPECT_EQ(overlay->getEdgeText(4), left) << "the edge texts are made once";
    EXPECT_EQ(shown(overlay->getEdgeText(2)), "S");
    EXPECT_EQ(shown(left), "");
    // Edge texts hang directly under the window, not under a corner group.
    EXPECT_EQ(left->getParent(), window);
}

TEST_F(CornerOverlayTest, StudyInfoFillsOnlyTheStudyTextsWithPrefixAndSuffix) {
    RefPtr<isImageData> series(isImageData::create());
    window->setImageData(series.get());
    // The overlay is read again after setImageData, so the test works on whichever overlay the
    // manager holds for this data.
    overlay = window->getActorManager()->getOverlayActor();
    struct Bound {
        unsigned id;
        std::string before;
        std::string after;
    };
    const Bound cases[] = {
        {NOTIFY_OVERLAY_STUDY_ID, "old", "Study 77."},
        {NOTIFY_OVERLAY_PATIENT, "old", "Study Doe^Jane."},
        {NOTIFY_OVERLAY_IMAGE_DESC, "old", "Study ."},  // key missing: empty value
        {NOTIFY_OVERLAY_SLICE, "old", "old"},           // not a study text
        {NOTIFY_OVERLAY_LINE_9093, "old", "old"},
        {NOTIFY_OVERLAY_FIXED_LABEL, "old", "old"},
    };
    std::vector<isNodeOverlayText*> texts;
    for (const Bound& c : cases) {
        isNodeOverlayText* text = overlay->addTopLeftText("x");
        // Each text is bound with the prefix "Study " and the suffix ".". A bound key missing from
        // the JSON still yields prefix plus empty value plus suffix, giving "Study .".
        text->bindNotification(c.before, "Study ", ".", c.id, false);
        text->setString(c.before);
        texts.push_back(text);
    }
    // Texts read for another series, or for none named, reach a window at the asker's address
    // (a viewer made where a gone one was): they are not this window's.
    RefPtr<isImageData> other(isImageData::create());
    // Neither a different image data object nor no object at all counts as this window's, so both
    // posts must leave every text at "old".
    post(NOTIFY_PATIENT_INFO_TEXT, R"({"studyID":"12","patient":"Roe^Rick"})", other.get());
    post(NOTIFY_PATIENT_INFO_TEXT, R"({"studyID":"13","patient":"Poe^Pat"})");
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->getString(), cases[i].before) << "id " << cases[i].id;
    }
    // Only this post names the window's own series. It fills the study ID, patient and image
    // description texts; the slice, 9093 and fixed-label texts keep "old".
    post(NOTIFY_PATIENT_INFO_TEXT, R"({"studyID":"77","patient":"Doe^Jane","seriesID":"9"})",
         series.get());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->getString(), cases[i].after) << "id " << cases[i].id;
    }
}

// Two texts added before any panel share one row of 34 units.
TEST_F(CornerOverlayTest, CornerRowsGrowTheirGroupAndBottomRightTakesNoPanels) {
    overlay->addTopLeftText("one");
    overlay->addTopLeftText("two");
    const isActorOverlay::CornerGroup& topLeft = overlay->getCornerGroup(1);
    EXPECT_EQ(topLeft.textCount, 2);
    EXPECT_EQ(topLeft.rows.size(), 1u);
    EXPECT_FLOAT_EQ(topLeft.group->getContentSize().height, 34.0f);

    // A new panel opens a second row. The next text lands there, so textCount counts the current
    // row's texts, and the group doubles to 68 units at the 200-unit cell width.
    overlay->createCornerPanels(1);
    overlay->addTopLeftText("three");
    EXPECT_EQ(topLeft.rowCount, 1);
    EXPECT_EQ(topLeft.rows.size(), 2u);
    EXPECT_EQ(topLeft.textCount, 1);
    EXPECT_FLOAT_EQ(topLeft.group->getContentSize().height, 68.0f);
    EXPECT_FLOAT_EQ(topLeft.group->getContentSize().width, 200.0f);

    // Bottom-right keeps only its first row: a second call adds none and rowCount stays 0.
    overlay->createCornerPanels(9);
    EXPECT_EQ(overlay->getCornerGroup(9).rows.size(), 1u) << "only its first row";
    overlay->createCornerPanels(9);
    EXPECT_EQ(overlay->getCornerGroup(9).rowCount, 0);
}

TEST_F(CornerOverlayTest, RelayoutSizesTextsRowsAndGroupsFromTheDpiAndWidth) {
    // Headless, the screen reports 96 dpi: 20-point type on 24-point lines.
    isNodeOverlayText* text = overlay->addBottomLeftText("WL");
    overlay->addBottomLeftPanel();
    // The post creates the top edge text so that relayout has an edge text to resize as well.
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"A"})");
    // Widening to 600 gives relayout a 300-unit cell; the bottom-left group has the text row plus
    // the panel row, so 2 × 24 = 48 units high.
    window->setContentSize(cocos2d::Size(600, 300));
    overlay->relayout();
    EXPECT_EQ(overlay->getFontSize(), 20);
    EXPECT_EQ(overlay->getLineHeight(), 24);
    EXPECT_EQ(overlay->getCellWidth(), 300);
    EXPECT_FLOAT_EQ(text->getFontSize(), 20.0f);
    EXPECT_FLOAT_EQ(overlay->getEdgeText(2)->getFontSize(), 20.0f);
    const isActorOverlay::CornerGroup& group = overlay->getCornerGroup(7);
    EXPECT_EQ(group.group->getContentSize(), cocos2d::Size(300, 48));
    for (NSUI::NSLayout* row : group.rows) {
        EXPECT_EQ(row->getContentSize(), cocos2d::Size(300, 24));
    }
}

// The top letter keeps clear of the top corner texts: in a narrow cell a long date at the top
// right, or a long line at the top left, would run into it in the middle of the top edge, so it
// goes down to the first line no such text crosses; with short texts it stays at the edge. A date
// that arrives later moves it after the next frame.
TEST_F(CornerOverlayTest, TheTopLetterKeepsClearOfTheTopCornerTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> left;   // one text per row
        std::vector<std::string> right;  // one text per row
        std::string laterDate;           // the first right row's text later, "" for none
        int linesAbove;
    };
    // In the 300-wide window each cell is 150 units; these strings are long enough to reach the
    // middle of the top edge.
    const std::string date = "2024.01.02 10:10:10 ";
    const std::string longLine = " Ex:20240102101010123456";
    const Case cases[] = {
        {"short texts", {" Axial", " S:4.0"}, {"10:10 ", " 42Y "}, "", 0},
        {"a long date", {" Axial", " S:4.0"}, {date, " 42Y "}, "", 1},
        {"a long second line only", {" Axial", longLine}, {"10:10 "}, "", 0},
        {"a long date over a long line", {" Axial", longLine}, {date}, "", 2},
        {"a date that comes later", {" Axial", " S:4.0"}, {" ", " 42Y "}, date, 1},
    };
    const auto worldBox = [](const cocos2d::Node* node) {
        const cocos2d::Vec2 origin = node->convertToWorldSpace(cocos2d::Vec2::ZERO);
        return cocos2d::Rect(origin, node->getContentSize());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first means each case starts with no corner texts or edge letters from the case
        // before.
        overlay->clear();
        window->setContentSize(cocos2d::Size(300, 300));
        std::vector<isNodeOverlayText*> texts;
        for (const auto& [corner, lines] :
             {std::make_pair(1, c.left), std::make_pair(3, c.right)}) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    // Every line after the first opens a new row, so each text sits on its own
                    // line.
                    overlay->createCornerPanels(corner);
                }
                isNodeOverlayText* text = overlay->addCornerText(corner, lines[i]);
                // Binding to the fixed-label key keeps the corner post from changing these
                // strings.
                text->bindNotification(lines[i], "", "", NOTIFY_OVERLAY_FIXED_LABEL, false);
                texts.push_back(text);
            }
        }
        post(NOTIFY_OVERLAY_CORNERS, R"({"t":"A","r":"L","b":"P","l":"R"})");
        overlay->relayout();
        // The letter's position settles only after frames run, so a few frames are drained before
        // measuring.
        drain(3);
        if (!c.laterDate.empty()) {
            // Left texts were pushed first, so index left.size() is the first right-hand row, the
            // date's place.
            texts[c.left.size()]->setValue(c.laterDate);
            drain(3);
        }
        const isNodeOverlayText* letter = overlay->getEdgeText(2);
        const cocos2d::Rect box = worldBox(letter);
        const cocos2d::Rect windowBox = worldBox(window);
        EXPECT_NEAR(box.getMidX(), windowBox.getMidX(), 1.0f);
        // The letter's top should sit linesAbove line heights below the window's top; for example,
        // a long date over a long line means 2 × 24 = 48 units down.
        EXPECT_NEAR(box.getMaxY(), windowBox.getMaxY() - c.linesAbove * overlay->getLineHeight(),
                    1.0f);
        for (const isNodeOverlayText* text : texts) {
            EXPECT_FALSE(box.intersectsRect(worldBox(text))) << "runs into " << text->getString();
        }
    }
}

TEST_F(CornerOverlayTest, FindAndHideByNameAndTheWindowHidesTheOverlay) {
    // "zoom" goes to group 3 (top right) and "slice" to group 7 (bottom left).
    overlay->addTopRightText("a")->setName("zoom");
    overlay->addBottomLeftText("b")->setName("slice");
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"A"})");
    ASSERT_NE(overlay->findText("slice"), nullptr);
    EXPECT_EQ(overlay->findText("missing"), nullptr);

    // A name in a later group than the first existing one is found too.
    overlay->setTextVisible("zoom", false);
    EXPECT_FALSE(overlay->findText("zoom")->isVisible());
    overlay->setTextVisible("slice", false);
    EXPECT_FALSE(overlay->findText("slice")->isVisible());

    // Hiding the window hides the edge letters and the corner groups, and showing it brings the
    // groups back.
    window->setVisible(false);
    EXPECT_FALSE(overlay->getEdgeText(2)->isVisible());
    EXPECT_FALSE(overlay->getCornerGroup(3).group->isVisible());
    window->setVisible(true);
    EXPECT_TRUE(overlay->getCornerGroup(3).group->isVisible());
}

TEST_F(CornerOverlayTest, ClearTakesEverythingOutAndForgetsIt) {
    overlay->addTopLeftText("a");
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"A"})");
    // The group is retained so it outlives clear, letting the test check that it has lost its
    // parent.
    RefPtr<cocos2d::Node> group = RefPtr<cocos2d::Node>::retained(overlay->getCornerGroup(1).group);
    overlay->clear();
    EXPECT_EQ(group->getParent(), nullptr);
    EXPECT_TRUE(overlay->getOverlays().empty());
    // Edge texts are dropped, not just emptied; the next corner post must build them again.
    EXPECT_EQ(overlay->getEdgeText(2), nullptr);
    EXPECT_EQ(overlay->findText("a"), nullptr);
    // A later post makes fresh edge texts.
    post(NOTIFY_OVERLAY_CORNERS, R"({"t":"H"})");
    EXPECT_EQ(shown(overlay->getEdgeText(2)), "H");
}

}  // namespace
